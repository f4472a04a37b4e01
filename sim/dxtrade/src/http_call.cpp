// Request parsing helpers and answer builders.
#include "sim/dxtrade/src/http_call.hpp"

#include <boost/json/object.hpp>
#include <boost/url/parse.hpp>

#include "sim/dxtrade/src/json_text.hpp"

namespace dxtrade_sim {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string> HttpCall::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) return v;
  }
  return std::nullopt;
}

std::optional<std::string> HttpCall::query_param(std::string_view name) const {
  for (const auto& [n, v] : query) {
    if (n == name) return v;
  }
  return std::nullopt;
}

std::optional<std::string> HttpCall::cookie(std::string_view name) const {
  std::optional<std::string> found;
  for (const auto& [n, v] : headers) {
    if (!iequals(n, "Cookie")) continue;
    std::string_view rest = v;
    while (!rest.empty()) {
      std::size_t end = rest.find(';');
      std::string_view pair = trim(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
      std::size_t eq = pair.find('=');
      if (eq != std::string_view::npos && trim(pair.substr(0, eq)) == name) {
        found = std::string(trim(pair.substr(eq + 1)));
      }
    }
  }
  return found;
}

HttpCall make_call(std::string method, std::string target, HeaderList headers, std::string body) {
  HttpCall call;
  call.method = std::move(method);
  call.target = std::move(target);
  call.headers = std::move(headers);
  call.body = std::move(body);
  auto parsed = boost::urls::parse_origin_form(call.target);
  if (parsed) {
    call.path = std::string(parsed->encoded_path());
    for (auto param : parsed->params()) {
      call.query.emplace_back(param.key, param.has_value ? param.value : std::string{});
    }
  } else {
    // Not origin-form (or not a valid one): keep what precedes the query as the path.
    call.path = call.target.substr(0, call.target.find('?'));
  }
  return call;
}

HeaderList parse_header_block(std::string_view raw) {
  HeaderList headers;
  std::size_t line_start = raw.find("\r\n");  // after the request line
  while (line_start != std::string_view::npos) {
    line_start += 2;
    std::size_t line_end = raw.find("\r\n", line_start);
    std::string_view line = raw.substr(line_start, line_end == std::string_view::npos ? std::string_view::npos : line_end - line_start);
    if (line.empty()) break;
    if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
      // An obsolete folded continuation belongs to the previous field.
      headers.back().second += ' ';
      headers.back().second += trim(line);
    } else if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
    }
    line_start = line_end;
  }
  return headers;
}

HttpAnswer json_answer(int status, const boost::json::value& body) {
  HttpAnswer answer;
  answer.status = status;
  answer.content_type = "application/json;charset=UTF-8";
  answer.body = to_json_text(body);
  return answer;
}

HttpAnswer error_answer(int status, std::string_view code, std::string_view description) {
  return json_answer(status, boost::json::object{{"errorCode", code}, {"description", description}});
}

}  // namespace dxtrade_sim
