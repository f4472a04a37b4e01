// Fuzzes tws-sim's reading of a client: a byte stream after a fixed handshake and START_API
// goes through frame splitting, field checks, every request layout and the answers, against
// one book kept across inputs (so orders placed by earlier inputs meet later cancels).
//
//   cp -r fuzz/corpus/tws_sim_session /tmp/tws-corpus && tws_sim_session_fuzz /tmp/tws-corpus -max_total_time=600
//
// The first byte picks the negotiated version (157..178), so every version gate is reached.
// Seeds are the messages a real client sends (@stoqey/ib through the peer check).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/tws/src/framing.hpp"
#include "sim/tws/src/session.hpp"

namespace {

struct World {
  tws_sim::Scenario scenario = *tws_sim::load_scenario("");
  tws_sim::Book book{scenario};
  tws_sim::WireLog log;  // not opened: lines are formatted and dropped
};

std::string start(int version) {
  std::string bytes(tws_sim::api_prefix);
  bytes += tws_sim::frame("v100.." + std::to_string(version));
  bytes += tws_sim::frame(std::string_view("71\0" "2\0" "0\0" "\0", 9));
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  if (size == 0) return 0;
  const int version = 157 + data[0] % 22;
  std::size_t sent = 0;
  tws_sim::Session session(1, world.scenario, world.book, world.log,
                           [&](const std::string& framed) { sent += framed.size(); });
  session.receive(start(version));
  session.receive(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  session.tick(tws_sim::Session::Clock::now());
  return 0;
}
