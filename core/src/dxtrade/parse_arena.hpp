// A bump-allocating memory resource for one parsed JSON message at a time.
//
// The push decoder parses every message into this arena and forgets it all with reset() once
// the message's records are built, so a warm decoder parses without touching the heap. Values
// kept beyond the message must be copied out first (see atmosphere.cpp). Builds with
// AddressSanitizer poison the forgotten memory, so a value that was not copied out is caught.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <boost/json/memory_resource.hpp>

namespace vellix_core::dxtrade::types {

class ParseArena final : public boost::json::memory_resource {
 public:
  ParseArena() = default;
  ~ParseArena() override;
  ParseArena(const ParseArena&) = delete;
  ParseArena& operator=(const ParseArena&) = delete;

  // Forgets every allocation; nothing allocated from the arena may be used afterwards. The
  // block grows to what the last message needed, up to a bound, so that one huge message does
  // not keep its memory for the rest of the connection.
  void reset() noexcept;

 private:
  void* do_allocate(std::size_t bytes, std::size_t align) override;
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const boost::json::memory_resource& other) const noexcept override {
    return this == &other;
  }

  std::unique_ptr<std::byte[]> block_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  // Allocations that did not fit the block, freed at the next reset.
  std::vector<std::unique_ptr<std::byte[]>> overflow_;
  std::size_t overflow_bytes_ = 0;
};

}  // namespace vellix_core::dxtrade::types

// Deallocation is a no-op: Boost.JSON may skip destroying values built in the arena.
template <>
struct boost::json::is_deallocate_trivial<vellix_core::dxtrade::types::ParseArena> {
  static constexpr bool value = true;
};
