// The program runs for days: once warmed up, a frame through the whole pipeline must not touch the
// heap.
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "TestImages.h"
#include "pipeline/MotionPipeline.h"

#if QX_COUNTS_ALLOCATIONS
TEST(PipelineAllocation, HundredSteadyFramesAllocateNothing) {
  struct Host : IMotionPipelineHost {
    uint32_t now = 0;
    int plays = 0;
    TMotionSize CaptureSize() const override { return {1280, 720}; }
    uint32_t Tick() const override { return now; }
    void PlaySound() override { ++plays; }
    void StopSound() override {}
    int64_t PlayerPosition() const override { return 0; }
    int64_t PlayerDuration() const override { return 1000; }
    void Render() override {}
  } host;
  TMotionPipeline p(host);
  p.ApplyMotionBmpSize();
  TPipelineSettings settings = p.Settings();
  settings.Options.Dilation = true;
  settings.Options.Erosion = true;
  p.SetSettings(settings);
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
    host.now += 33;
    p.OnGetCameraImg(frames[i % 2], canvas);
  }
  EXPECT_EQ(AllocationCount() - before, 0);
  EXPECT_GT(host.plays, 0);  // the frames really went through the alarm decision
}
#endif
