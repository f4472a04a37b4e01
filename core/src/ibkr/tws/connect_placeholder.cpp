// Stands in for the TWS client's connect until that client is built; removed with it.
#include "client.hpp"

namespace vellix_core::ibkr::tws {

TwsResult<std::shared_ptr<TwsApi>> connect(const std::string&, std::int32_t, const ConnectOptions&) {
  return TwsError{0, "not built"};
}

}  // namespace vellix_core::ibkr::tws
