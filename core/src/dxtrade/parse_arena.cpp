// The per-message JSON arena: one reusable block, overflow blocks until the next reset.
#include "dxtrade/parse_arena.hpp"

#include <algorithm>
#include <cstdint>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELLIX_ARENA_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VELLIX_ARENA_ASAN 1
#endif
#if defined(VELLIX_ARENA_ASAN)
#include <sanitizer/asan_interface.h>
#define VELLIX_ARENA_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define VELLIX_ARENA_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define VELLIX_ARENA_POISON(p, n) ((void)(p), (void)(n))
#define VELLIX_ARENA_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace vellix_core::dxtrade::types {
namespace {

constexpr std::size_t kMinBlock = 16 * 1024;
// Messages beyond this are rare (a full instrument list); they use overflow blocks each time.
constexpr std::size_t kMaxKeptBlock = 1024 * 1024;

std::byte* align_up(std::byte* p, std::size_t align) {
  const auto address = reinterpret_cast<std::uintptr_t>(p);
  const auto aligned = (address + (align - 1)) & ~static_cast<std::uintptr_t>(align - 1);
  return p + (aligned - address);
}

}  // namespace

ParseArena::~ParseArena() {
  // The block must be handed back to the allocator unpoisoned.
  VELLIX_ARENA_UNPOISON(block_.get(), capacity_);
}

void* ParseArena::do_allocate(std::size_t bytes, std::size_t align) {
  if (!block_) {
    // Best effort: without a block every allocation goes to the overflow list.
    block_.reset(new (std::nothrow) std::byte[kMinBlock]);
    capacity_ = block_ ? kMinBlock : 0;
  }
  if (block_) {
    std::byte* const begin = block_.get();
    std::byte* const p = align_up(begin + used_, align);
    if (p <= begin + capacity_ && bytes <= static_cast<std::size_t>(begin + capacity_ - p)) {
      used_ = static_cast<std::size_t>(p - begin) + bytes;
      VELLIX_ARENA_UNPOISON(p, bytes);
      return p;
    }
  }
  if (bytes > SIZE_MAX - align) throw std::bad_alloc();
  const std::size_t size = bytes + align;
  overflow_.push_back(std::unique_ptr<std::byte[]>(new std::byte[size]));
  overflow_bytes_ += size;
  return align_up(overflow_.back().get(), align);
}

void ParseArena::reset() noexcept {
  if (!overflow_.empty()) {
    const std::size_t needed = used_ + overflow_bytes_;
    overflow_.clear();
    overflow_bytes_ = 0;
    if (needed > capacity_ && needed <= kMaxKeptBlock) {
      const std::size_t grown = std::min(kMaxKeptBlock, std::max({needed, 2 * capacity_, kMinBlock}));
      // Growing is an optimisation: without memory for it, keep the old block.
      if (auto* fresh = new (std::nothrow) std::byte[grown]) {
        VELLIX_ARENA_UNPOISON(block_.get(), capacity_);
        block_.reset(fresh);
        capacity_ = grown;
      }
    }
  }
  used_ = 0;
  VELLIX_ARENA_POISON(block_.get(), capacity_);
}

}  // namespace vellix_core::dxtrade::types
