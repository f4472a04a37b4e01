// Fuzzes one pushed frame through the whole push path: frame splitting, strict JSON reading,
// envelope and body decoding, events, and folding into an AppState kept across inputs (so
// that state built by earlier frames meets later ones, as on a live connection).
//
//   push_frame_fuzz fuzz/corpus/push_frame -max_total_time=600
//
// The seeds are frames of the benchmark corpus (push_pipeline_bench --write-frames=DIR) plus
// hand-made hostile frames. Setting VELLIX_DEBUG also runs the debug lines (close_fd_mask=2
// keeps them quiet).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dxtrade/atmosphere.hpp"
#include "dxtrade/push_events.hpp"
#include "broker/state.hpp"

namespace {

namespace dx = vellix_core::dxtrade::types;

struct Session {
  dx::PushFrameDecoder decoder;
  dx::AtmosphereFrame frame;
  vellix_core::state::AppState state;
  std::size_t frames = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Session* session = new Session();
  // A fresh state now and then, so the state stays small and start-up paths keep running.
  if (++session->frames % 4096 == 0) session->state = vellix_core::state::AppState();

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  session->decoder.decode(text, session->frame);
  for (auto& message : session->frame.messages) {
    dx::for_each_broker_event(std::move(message), [](vellix_core::broker::BrokerEvent&& event) {
      session->state.apply(std::move(event));
    });
  }
  // The one-off path too, on the same input.
  const dx::AtmosphereFrame again = dx::parse_atmosphere_frame(text);
  if (again.messages.size() != session->frame.messages.size() ||
      again.tracking_id != session->frame.tracking_id) {
    __builtin_trap();
  }
  return 0;
}
