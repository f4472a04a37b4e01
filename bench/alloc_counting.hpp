// Heap allocations counted around the measured calls of a benchmark.
//
//   Counts counts;
//   for (auto _ : state) {
//     Counting c(counts);          // counts from here to the end of the scope
//     ...
//   }
//   counts.allocations, counts.frees
//
// This header replaces the global operator new and delete, so it belongs in exactly one
// source file of a benchmark binary. The benchmarks are single-threaded: plain counters,
// switched on around the measured calls only.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace vellix_bench {

inline std::size_t g_allocations = 0;
inline std::size_t g_frees = 0;
inline bool g_counting = false;

inline void* counted_alloc(std::size_t size) {
  if (g_counting) ++g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
inline void* counted_aligned_alloc(std::size_t size, std::align_val_t align) {
  if (g_counting) ++g_allocations;
  void* p = nullptr;
  const auto a = static_cast<std::size_t>(align);
  if (posix_memalign(&p, a < sizeof(void*) ? sizeof(void*) : a, size == 0 ? 1 : size) != 0) {
    throw std::bad_alloc();
  }
  return p;
}
inline void counted_free(void* p) noexcept {
  if (p != nullptr && g_counting) ++g_frees;
  std::free(p);
}

struct Counts {
  std::size_t allocations = 0;
  std::size_t frees = 0;
};

class Counting {
 public:
  explicit Counting(Counts& into) : into_(into), a0_(g_allocations), f0_(g_frees) { g_counting = true; }
  ~Counting() {
    g_counting = false;
    into_.allocations += g_allocations - a0_;
    into_.frees += g_frees - f0_;
  }
  Counting(const Counting&) = delete;
  Counting& operator=(const Counting&) = delete;

 private:
  Counts& into_;
  std::size_t a0_;
  std::size_t f0_;
};

}  // namespace vellix_bench

void* operator new(std::size_t size) { return vellix_bench::counted_alloc(size); }
void* operator new[](std::size_t size) { return vellix_bench::counted_alloc(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return vellix_bench::counted_alloc(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void* operator new(std::size_t size, std::align_val_t a) { return vellix_bench::counted_aligned_alloc(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return vellix_bench::counted_aligned_alloc(size, a); }
void operator delete(void* p) noexcept { vellix_bench::counted_free(p); }
void operator delete[](void* p) noexcept { vellix_bench::counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { vellix_bench::counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { vellix_bench::counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { vellix_bench::counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { vellix_bench::counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { vellix_bench::counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { vellix_bench::counted_free(p); }
