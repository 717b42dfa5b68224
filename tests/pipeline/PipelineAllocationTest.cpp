// The program runs for days: once warmed up, a frame through the whole pipeline must not touch the
// heap.
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "TestImages.h"
#include "pipeline/MotionPipeline.h"

#if QX_COUNTS_ALLOCATIONS
TEST(PipelineAllocation, HundredSteadyFramesAllocateNothing) {
  TMotionPipeline p;
  uint32_t now = 0;
  int plays = 0;
  p.CaptureSize = [] { return TMotionSize{1280, 720}; };
  p.Tick = [&] { return now; };
  p.PlaySound = [&] { ++plays; };
  p.PlayerPosition = [] { return int64_t{0}; };
  p.PlayerDuration = [] { return int64_t{1000}; };
  p.ApplyMotionBmpSize();
  p.Options.Dilation = true;
  p.Options.Erosion = true;
  p.SetImageProcesses({TRgbEditMode::smMotionDiffer, TRgbEditMode::smExtractColor});
  p.SetAlarmOn(true);
  p.SetThreshold(10);

  TBitmap frames[2] = {TBitmap(1280, 720), TBitmap(1280, 720)};
  testimg::FillRandom(frames[0], 1);
  testimg::FillRandom(frames[1], 2);
  TBitmap canvas(900, 600);
  for (int i = 0; i < 3; ++i)
    p.OnGetCameraImg(frames[i % 2], canvas);  // warm up

  const long before = AllocationCount();
  for (int i = 0; i < 100; ++i) {
    now += 33;
    p.OnGetCameraImg(frames[i % 2], canvas);
  }
  EXPECT_EQ(AllocationCount() - before, 0);
  EXPECT_GT(plays, 0);  // the frames really went through the alarm decision
}
#endif
