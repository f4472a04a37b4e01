// order-wire [ROUNDS]: from the call to the last byte on the wire, on loopback, for an IBKR
// bracket (three PLACE_ORDER), an IBKR change and a DXtrade bracket, against tws-sim and
// dxtrade-sim started here. A relay between the library and each simulator stamps every byte
// as it arrives, so the figures are where the bytes were, not when the call returned; the
// round trips the protocols prescribe before the last byte (the DXtrade pre-check, the open
// orders read that an IBKR change re-sends from, the contract details an IBKR symbol's first
// order reads its decimals from) are measured on the same relay and reported apart, and so
// are the calls during which the calling thread lost the processor (the machine's load). Figures only, never pass/fail. Run under scripts/with-keyring.sh (DXtrade's login
// goes through the credential store).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "broker/broker.hpp"
#include "config/config.hpp"
#include "connect/connect.hpp"
#include "records/order_ticket.hpp"

namespace {

namespace types = vellix_core::types;
using Clock = std::chrono::steady_clock;

// What crossed the relay: a complete client message (a TWS frame's message id, or an HTTP
// request's path) with its first and last byte, or a chunk the simulator sent.
struct Mark {
  enum class Kind { request, answer } kind;
  Clock::time_point first;
  Clock::time_point last;
  std::string label;
};

class Marks {
 public:
  void add(Mark m) {
    std::lock_guard lock(mutex_);
    marks_.push_back(std::move(m));
  }
  std::vector<Mark> since(Clock::time_point t) {
    std::lock_guard lock(mutex_);
    std::vector<Mark> out;
    for (const auto& m : marks_) {
      if (m.last >= t) out.push_back(m);
    }
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<Mark> marks_;
};

enum class Framing { tws, http };

// Splits the client's byte stream into messages: TWS frames after the "API\0" greeting, or
// HTTP requests by their Content-Length. A WebSocket upgrade ends the parsing on its
// connection, and what the platform pushes there is not an answer.
class ClientParser {
 public:
  explicit ClientParser(Framing f) : framing_(f) {}
  bool raw() const { return raw_; }

  void feed(const char* data, std::size_t n, Clock::time_point now, Marks& marks) {
    if (raw_) return;
    if (buffer_.empty()) first_ = now;
    buffer_.append(data, n);
    for (;;) {
      const std::optional<std::size_t> used = framing_ == Framing::tws ? tws_message() : http_message();
      if (!used) return;
      if (!label_.empty()) marks.add({Mark::Kind::request, first_, now, label_});
      buffer_.erase(0, *used);
      first_ = now;
      if (raw_) return;
    }
  }

 private:
  std::optional<std::size_t> tws_message() {
    if (!greeted_) {
      if (buffer_.size() < 4) return std::nullopt;
      greeted_ = true;
      label_.clear();
      return 4;
    }
    if (buffer_.size() < 4) return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(buffer_.data());
    const std::size_t len = (std::size_t{b[0]} << 24) | (std::size_t{b[1]} << 16) | (std::size_t{b[2]} << 8) | b[3];
    if (buffer_.size() < 4 + len) return std::nullopt;
    label_ = buffer_.substr(4, buffer_.find('\0', 4) - 4);
    return 4 + len;
  }

  std::optional<std::size_t> http_message() {
    const std::size_t end = buffer_.find("\r\n\r\n");
    if (end == std::string::npos) return std::nullopt;
    const std::string head = buffer_.substr(0, end);
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    std::size_t body = 0;
    if (const std::size_t at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
      body = std::strtoul(head.c_str() + at + 17, nullptr, 10);
    }
    if (buffer_.size() < end + 4 + body) return std::nullopt;
    const std::size_t sp = head.find(' ');
    label_ = head.substr(0, head.find_first_of("? ", sp + 1));
    raw_ = lower.find("\r\nupgrade: websocket") != std::string::npos;
    return end + 4 + body;
  }

  Framing framing_;
  bool greeted_ = false;
  bool raw_ = false;
  std::string buffer_;
  std::string label_;
  Clock::time_point first_{};
};

int listen_loopback(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd, 16);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

int connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Relays every connection it accepts to the simulator's port, one thread per connection.
class Relay {
 public:
  Relay(std::uint16_t target, Framing framing) : target_(target), framing_(framing) {
    listener_ = listen_loopback(port_);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~Relay() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    acceptor_.join();
    for (auto& t : pumps_) t.join();
  }
  std::uint16_t port() const { return port_; }
  Marks& marks() { return marks_; }

 private:
  void accept_loop() {
    while (!stop_) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      const int one = 1;
      ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      const int server = connect_loopback(target_);
      if (server < 0) {
        ::close(client);
        continue;
      }
      pumps_.emplace_back([this, client, server] { pump(client, server); });
    }
  }

  void pump(int client, int server) {
    ClientParser parser(framing_);
    char buf[65536];
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    while (!stop_) {
      if (::poll(fds, 2, 200) <= 0) continue;
      const auto now = Clock::now();
      bool closed = false;
      for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) {
          closed = true;
          break;
        }
        ::send(fds[1 - i].fd, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL);
        if (i == 0) {
          parser.feed(buf, static_cast<std::size_t>(n), now, marks_);
        } else if (!parser.raw()) {
          marks_.add({Mark::Kind::answer, now, now, {}});
        }
      }
      if (closed) break;
    }
    ::close(client);
    ::close(server);
  }

  std::uint16_t target_;
  Framing framing_;
  std::uint16_t port_ = 0;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  Marks marks_;
  std::thread acceptor_;
  std::vector<std::thread> pumps_;
};

// A simulator process on a free port; it ends when its standard input closes.
class Sim {
 public:
  Sim(const std::string& exe, const std::filesystem::path& scenario) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::execl(exe.c_str(), exe.c_str(), "--port", "0", "--scenario", scenario.c_str(), "--exit-on-stdin-eof",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    const std::size_t colon = line.rfind(':');
    if (line.rfind("listening ", 0) == 0 && colon != std::string::npos) {
      port_ = static_cast<std::uint16_t>(std::atoi(line.c_str() + colon + 1));
    } else if (const std::size_t at = line.find("127.0.0.1:"); at != std::string::npos) {
      port_ = static_cast<std::uint16_t>(std::atoi(line.c_str() + at + 10));
    }
  }
  ~Sim() {
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  std::uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::uint16_t port_ = 0;
};

double us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct Sample {
  double total_us;       // call to the last byte of the last request
  double prescribed_us;  // round trips the protocol makes it wait for before that
  bool preempted;        // the calling thread was switched out unasked during the call
};

// Involuntary context switches of the calling thread so far: a call during which this grows
// lost the processor to another task, the machine's load rather than anything it waited for.
long preemptions() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nivcsw;
}

void report(const char* name, std::vector<Sample> samples) {
  if (samples.empty()) {
    fmt::print("{:<16} no samples\n", name);
    return;
  }
  const auto pct = [](std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
  };
  std::vector<double> total, prescribed, beyond, beyond_unpreempted;
  for (const auto& s : samples) {
    total.push_back(s.total_us);
    prescribed.push_back(s.prescribed_us);
    beyond.push_back(s.total_us - s.prescribed_us);
    if (!s.preempted) beyond_unpreempted.push_back(s.total_us - s.prescribed_us);
  }
  fmt::print("{:<16} n={:<4} call→last byte p50 {:8.1f} us  p99 {:8.1f} us | prescribed round trips p50 {:8.1f} us"
             "  p99 {:8.1f} us | beyond them p50 {:8.1f} us  p99 {:8.1f} us\n",
             name, samples.size(), pct(total, 0.5), pct(total, 0.99), pct(prescribed, 0.5), pct(prescribed, 0.99),
             pct(beyond, 0.5), pct(beyond, 0.99));
  // The tail with and without the calls that lost the processor tells the load from our work.
  fmt::print("{:<16}   preempted in {} of {} calls; beyond the round trips in the others p50 {:8.1f} us  p99 {:8.1f} us\n",
             name, samples.size() - beyond_unpreempted.size(), samples.size(),
             beyond_unpreempted.empty() ? 0.0 : pct(beyond_unpreempted, 0.5),
             beyond_unpreempted.empty() ? 0.0 : pct(beyond_unpreempted, 0.99));
}

// Where the time beyond the round trips went: before the first request, between a round
// trip's answer and the next request, and the last request's own bytes.
struct Parts {
  std::vector<double> before, after_answer, writing;
  void add(double b, double a, double w) {
    before.push_back(b);
    after_answer.push_back(a);
    writing.push_back(w);
  }
};

void report_parts(const char* name, Parts parts) {
  if (parts.before.empty()) return;
  const auto pct = [](std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
  };
  fmt::print("{:<16}   call→first request p50 {:7.1f} us  p99 {:7.1f} us | answer→next request p50 {:7.1f} us"
             "  p99 {:7.1f} us | last request's bytes p50 {:7.1f} us  p99 {:7.1f} us\n",
             name, pct(parts.before, 0.5), pct(parts.before, 0.99), pct(parts.after_answer, 0.5),
             pct(parts.after_answer, 0.99), pct(parts.writing, 0.5), pct(parts.writing, 0.99));
}

// The requests since `t0` with one of these labels, in order.
std::vector<Mark> requests(const std::vector<Mark>& marks, const std::vector<std::string>& labels) {
  std::vector<Mark> out;
  for (const auto& m : marks) {
    if (m.kind == Mark::Kind::request && std::find(labels.begin(), labels.end(), m.label) != labels.end()) {
      out.push_back(m);
    }
  }
  return out;
}

// The last answer byte that arrived between a request's last byte and the next one's first:
// the end of the round trip the next request waited for.
Clock::time_point answer_end(const std::vector<Mark>& marks, Clock::time_point after, Clock::time_point before) {
  Clock::time_point end = after;
  for (const auto& m : marks) {
    if (m.kind == Mark::Kind::answer && m.last >= after && m.last <= before) end = std::max(end, m.last);
  }
  return end;
}

std::string write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path) << text;
  return path.string();
}

// PLACE_ORDER is message 3; the open orders read is REQ_OPEN_ORDERS (5) or REQ_ALL_OPEN_ORDERS (16).
const std::vector<std::string> kPlaceOrder = {"3"};
const std::vector<std::string> kOpenOrdersRead = {"5", "16"};
// REQ_CONTRACT_DATA (9): the contract's minimum tick and size increment.
const std::vector<std::string> kContractDetailsRead = {"9"};

void ibkr(const std::filesystem::path& dir, int rounds) {
  // A slow tick: nothing the quotes do moves the orders while they are measured.
  Sim sim(VELLIX_TWS_SIM_PATH, write(dir / "tws.json", R"({"marketData": {"tickIntervalMs": 600000}})"));
  if (sim.port() == 0) {
    fmt::print(stderr, "order-wire: tws-sim did not start\n");
    return;
  }
  Relay relay(sim.port(), Framing::tws);
  auto config = vellix_core::config::Config::load(write(
      dir / "ibkr.toml", fmt::format("[broker]\nbroker_type = \"ibkr\"\nbase_url = \"https://localhost:5000\"\n"
                                     "gateway_address = \"127.0.0.1:{}\"\nclient_id = 77\n",
                                     relay.port())));
  if (!config) {
    fmt::print(stderr, "order-wire: {}\n", config.error().display());
    return;
  }
  auto session = vellix_core::connect(*config);
  if (!session) {
    fmt::print(stderr, "order-wire: IBKR: {}\n", session.error().display());
    return;
  }
  auto& handle = *session->handle;

  types::OrderTicket bracket;
  bracket.symbol = "AMD";
  bracket.side = types::OrderSide::Buy;
  bracket.type = types::OrderType::Limit;
  bracket.quantity = 10;
  bracket.limit_price = 150.0;  // below the market: it rests, and its exits wait for it
  bracket.take_profit = 170.0;
  bracket.stop_loss = 140.0;
  std::vector<Sample> brackets;
  std::string working;
  for (int i = 0; i < rounds; ++i) {
    const long switched = preemptions();
    const auto t0 = Clock::now();
    auto placed = handle.place_ticket(bracket);
    const bool preempted = preemptions() != switched;
    if (!placed) {
      fmt::print(stderr, "order-wire: IBKR bracket: {}\n", placed.error().display());
      return;
    }
    const auto marks = relay.marks().since(t0);
    const auto sent = requests(marks, kPlaceOrder);
    // The first order in a symbol reads its contract's decimals once for the session.
    const auto details = requests(marks, kContractDetailsRead);
    double prescribed = 0.0;
    if (!details.empty() && !sent.empty()) {
      prescribed = us(answer_end(marks, details.back().last, sent.front().first) - details.back().last);
    }
    if (sent.size() == 3) brackets.push_back({us(sent.back().last - t0), prescribed, preempted});
    working = placed->order_ids.front();
    // Taken back, but for the last one (the change's): a growing book would slow the reads.
    if (i + 1 < rounds) (void)handle.cancel_order("", working);
  }
  report("IBKR bracket", brackets);

  std::vector<Sample> changes;
  Parts change_parts;
  for (int i = 0; i < rounds; ++i) {
    types::OrderChange change;
    change.limit_price = i % 2 == 0 ? 149.5 : 150.0;
    const long switched = preemptions();
    const auto t0 = Clock::now();
    auto changed = handle.modify_order("", working, change);
    const bool preempted = preemptions() != switched;
    if (!changed) {
      fmt::print(stderr, "order-wire: IBKR change: {}\n", changed.error().display());
      return;
    }
    const auto marks = relay.marks().since(t0);
    const auto read = requests(marks, kOpenOrdersRead);
    const auto sent = requests(marks, kPlaceOrder);
    if (sent.size() != 1) continue;
    double prescribed = 0.0;
    if (!read.empty()) {
      const auto answered = answer_end(marks, read.back().last, sent.back().first);
      prescribed = us(answered - read.back().last);
      change_parts.add(us(read.back().first - t0), us(sent.back().first - answered),
                       us(sent.back().last - sent.back().first));
    }
    changes.push_back({us(sent.back().last - t0), prescribed, preempted});
  }
  report("IBKR change", changes);
  report_parts("IBKR change", change_parts);
  handle.disconnect();
}

void dxtrade(const std::filesystem::path& dir, int rounds) {
  Sim sim(VELLIX_DXTRADE_SIM_PATH, write(dir / "dx.json", R"({"push": {"quoteIntervalMs": 0}})"));
  if (sim.port() == 0) {
    fmt::print(stderr, "order-wire: dxtrade-sim did not start\n");
    return;
  }
  Relay relay(sim.port(), Framing::http);
  auto config = vellix_core::config::Config::load(
      write(dir / "dx.toml", fmt::format("[broker]\nbase_url = \"http://127.0.0.1:{}\"\nusername = \"demo\"\n"
                                         "password = \"demo-password\"\n",
                                         relay.port())));
  if (!config) {
    fmt::print(stderr, "order-wire: {}\n", config.error().display());
    return;
  }
  auto session = vellix_core::connect(*config);
  if (!session) {
    fmt::print(stderr, "order-wire: DXtrade: {}\n", session.error().display());
    return;
  }
  auto& handle = *session->handle;
  types::OrderTicket bracket;
  bracket.symbol = "AMD";
  bracket.side = types::OrderSide::Buy;
  bracket.type = types::OrderType::Limit;
  bracket.quantity = 10;
  bracket.limit_price = 150.0;
  bracket.take_profit = 170.0;
  bracket.stop_loss = 140.0;
  bracket.instrument_id = "1005";
  std::vector<Sample> samples;
  Parts parts;
  for (int i = 0; i < rounds; ++i) {
    const long switched = preemptions();
    const auto t0 = Clock::now();
    auto placed = handle.place_ticket(bracket);
    const bool preempted = preemptions() != switched;
    if (!placed) {
      fmt::print(stderr, "order-wire: DXtrade bracket: {}\n", placed.error().display());
      return;
    }
    const auto marks = relay.marks().since(t0);
    const auto check = requests(marks, {"POST /api/prospectiveMetrics/orders/single"});
    const auto order = requests(marks, {"POST /api/orders/single"});
    if (check.size() != 1 || order.size() != 1) continue;
    const auto answered = answer_end(marks, check.back().last, order.back().first);
    samples.push_back({us(order.back().last - t0), us(answered - check.back().last), preempted});
    parts.add(us(check.back().first - t0), us(order.back().first - answered), us(order.back().last - order.back().first));
    if (!placed->order_ids.empty()) (void)handle.cancel_order("9120001", placed->order_ids.front());
  }
  report("DXtrade bracket", samples);
  report_parts("DXtrade bracket", parts);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  ::signal(SIGPIPE, SIG_IGN);
  char tmpl[] = "/tmp/order-wire.XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 1;
  const std::filesystem::path dir(tmpl);
  ibkr(dir, rounds);
  dxtrade(dir, rounds);
  std::filesystem::remove_all(dir);
  return 0;
}
