// A frame loop runs for days: once warmed up, the per-frame raster calls must not touch the heap.
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "TestImages.h"
#include "rast/RastProcess.h"

#if QX_COUNTS_ALLOCATIONS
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

  const long before = AllocationCount();
  for (int i = 0; i < 5; ++i)
    frame(i % 2 ? cur : prev, i % 2 ? prev : cur);
  EXPECT_EQ(AllocationCount() - before, 0);
}
#endif
