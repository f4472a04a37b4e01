// A session's answers about contracts: symbol search and contract details, both looked up
// in the scenario's symbol table without regard to case.
#include <cctype>

#include "sim/tws/src/server_messages.hpp"
#include "sim/tws/src/session.hpp"

namespace tws_sim {
namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

void Session::answer_matching_symbols(std::string_view name, const MatchingSymbolsRequest& request) {
  if (scripted(name, request.request_id)) return;
  // TWS lists symbol-prefix matches before name matches, at most 16 descriptions.
  const std::string pattern = upper(request.pattern);
  std::vector<Contract> matches;
  // Keeps the order of insertion, stops at the limit and drops a con_id already present, since a
  // contract can match by symbol and by description alike.
  auto add = [&](const Contract& c) {
    if (matches.size() >= 16) return;
    for (const auto& m : matches) {
      if (m.con_id == c.con_id) return;
    }
    matches.push_back(c);
  };
  // An empty pattern would be a prefix of every symbol; instead it gets an answer with no matches.
  if (!pattern.empty()) {
    for (const auto& c : scenario_.symbols) {
      if (upper(c.symbol).rfind(pattern, 0) == 0) add(c);
    }
    for (const auto& c : scenario_.symbols) {
      if (upper(c.description).find(pattern) != std::string::npos) add(c);
    }
  }
  send(symbol_samples(version_, request.request_id, matches));
}

void Session::answer_contract_data(std::string_view name, const ContractDataRequest& request) {
  if (scripted(name, request.request_id)) return;
  std::vector<const Contract*> matches;
  for (const auto& c : scenario_.symbols) {
    // A positive con_id decides alone and the other fields are ignored. Otherwise the symbol is
    // required, and an empty security type, currency or exchange matches anything; those three are
    // compared with case.
    if (request.con_id > 0) {
      if (c.con_id == request.con_id) matches.push_back(&c);
      continue;
    }
    if (request.symbol.empty() || upper(c.symbol) != upper(request.symbol)) continue;
    if (!request.sec_type.empty() && c.sec_type != request.sec_type) continue;
    if (!request.currency.empty() && c.currency != request.currency) continue;
    if (!request.primary_exchange.empty() && c.primary_exchange != request.primary_exchange) continue;
    matches.push_back(&c);
  }
  // The error takes the place of both the details and the end message, so a request gets one or
  // the other.
  if (matches.empty()) {
    send(error_message(version_, request.request_id, 200, "No security definition has been found for the request"));
    return;
  }
  for (const Contract* c : matches) send(contract_data(version_, request.request_id, *c));
  send(contract_data_end(request.request_id));
}

}  // namespace tws_sim
