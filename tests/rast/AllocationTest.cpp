// A frame loop runs for days: once warmed up, the per-frame raster calls must not touch the heap.
// This file counts every operator new of the test binary while a call runs. The sanitizer build
// brings its own allocator, so the counting is left out there.
#include <atomic>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "TestImages.h"
#include "rast/RastProcess.h"

#if defined(__SANITIZE_ADDRESS__)
#define QX_COUNT_ALLOCATIONS 0
#else
#define QX_COUNT_ALLOCATIONS 1
#endif

#if QX_COUNT_ALLOCATIONS
namespace {
std::atomic<long> gAllocations{0};
}  // namespace

void* operator new(std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

TEST(RastAllocation, WarmedUpFrameCallsAllocateNothing) {
  TBitmap cur(157, 93), prev(157, 93), big(300, 200);
  testimg::FillRandom(cur, 11);
  testimg::FillRandom(prev, 12);
  const TAlphaColor marker = 0xFFFF0000;
  TRastProcessor& p = RastProcessor();
  uint32_t count = 0;

  auto frame = [&](TBitmap& a, TBitmap& b) {
    EXPECT_TRUE(p.ExtractRGB_TBitmap(&a, 197, 139, 110, 60, 60, 60));
    EXPECT_TRUE(p.Difference_TBitmap(&a, &b, count, 30, 30, 30, &marker, nullptr));
    EXPECT_TRUE(p.Dilation_TBitmap(&b, 1));
    EXPECT_TRUE(p.Erosion_TBitmap(&b, 1));
  };
  // Warm up at the largest size the loop will see.
  TBitmap bigPrev(300, 200);
  frame(big, bigPrev);
  frame(cur, prev);

  const long before = gAllocations.load();
  for (int i = 0; i < 5; ++i)
    frame(i % 2 ? cur : prev, i % 2 ? prev : cur);
  EXPECT_EQ(gAllocations.load() - before, 0);
}
#endif
