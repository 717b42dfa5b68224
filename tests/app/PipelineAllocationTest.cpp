// The program runs for days: once warmed up, a frame through the whole pipeline must not touch the
// heap. This file counts every operator new of the test binary while the frames run.
#include <atomic>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "TestImages.h"
#include "app/MotionPipeline.h"

#if !defined(__SANITIZE_ADDRESS__)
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

  const long before = gAllocations.load();
  for (int i = 0; i < 100; ++i) {
    now += 33;
    p.OnGetCameraImg(frames[i % 2], canvas);
  }
  EXPECT_EQ(gAllocations.load() - before, 0);
  EXPECT_GT(plays, 0);  // the frames really went through the alarm decision
}
#endif
