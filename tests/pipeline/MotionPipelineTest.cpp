#include "pipeline/MotionPipeline.h"

#include <gtest/gtest.h>

#include "TestImages.h"

namespace {

using M = TRgbEditMode;

// A pipeline with a fake camera, clock and player.
struct Rig : IMotionPipelineHost {
  TMotionSize capture{640, 480};
  uint32_t now = 1000;
  int64_t position = 0, duration = 5000;
  int plays = 0, stops = 0, renders = 0;
  TMotionPipeline p{*this};

  TMotionSize CaptureSize() const override { return capture; }
  uint32_t Tick() const override { return now; }
  void PlaySound() override { ++plays; }
  void StopSound() override {
    ++stops;
    position = 0;
  }
  int64_t PlayerPosition() const override { return position; }
  int64_t PlayerDuration() const override { return duration; }
  void Render() override { ++renders; }
  void AlarmOnChanged(bool on) override { alarmStates.push_back(on); }
  void ImageProcessesChanged(TRgbEditModes m) override { processes.push_back(m.Byte()); }
  std::vector<bool> alarmStates;
  std::vector<uint8_t> processes;

  // Changes one option of the pipeline's settings.
  template <class F>
  void Set(F change) {
    TPipelineSettings s = p.Settings();
    change(s);
    p.SetSettings(s);
  }
};

TBitmap Frame(int w, int h, uint32_t color) {
  TBitmap f(w, h);
  f.Clear(color);
  return f;
}

}  // namespace

TEST(PipelineSize, ClampedToTheCaptureWithRangesAndThresholdInTheMiddle) {
  struct Case {
    TMotionSize capture, request, want;
    float max, threshold;
  } cases[] = {
      {{640, 480}, {1400, 1050}, {640, 480}, 30720, 15360},
      {{1920, 1080}, {480, 320}, {480, 320}, 15360, 7680},
      {{1920, 1080}, {1400, 1050}, {1400, 1050}, 147000, 73500},
      {{1920, 1080}, {1024, 768}, {1024, 768}, 78643.2f, 39321.6f},
      {{0, 0}, {480, 320}, {0, 0}, 0, 0},  // no camera
  };
  for (const auto& c : cases) {
    Rig r;
    r.capture = c.capture;
    r.p.ApplyMotionBmpSize(c.request);
    r.p.SwapBitmaps();
    r.p.ApplyMotionBmpSize();
    EXPECT_EQ(r.p.CurMotionBmpSize(), c.want);
    EXPECT_EQ(r.p.MotionDetectBmp1().Width(), c.want.Width);
    EXPECT_EQ(r.p.MotionDetectBmp2().Height(), c.want.Height);
    EXPECT_EQ(&r.p.PriBmp(), &r.p.MotionDetectBmp1());  // roles reset
    EXPECT_EQ(&r.p.CurBmp(), &r.p.MotionDetectBmp2());
    EXPECT_FLOAT_EQ(r.p.ProgressMax(), c.max);
    EXPECT_FLOAT_EQ(r.p.ThresholdMax(), c.max);
    EXPECT_FLOAT_EQ(r.p.Threshold(), c.threshold);
    EXPECT_EQ(r.p.ThresholdMin(), 0);
  }
}

TEST(PipelineSize, FollowsTheCaptureSizeFromTheRequestedSize) {
  Rig r;
  r.capture = {0, 0};  // a video that has not shown a frame yet
  r.p.ApplyMotionBmpSize();
  EXPECT_EQ(r.p.CurMotionBmpSize(), (TMotionSize{0, 0}));
  EXPECT_FALSE(r.p.FollowCaptureSize({480, 320}));  // nothing changed
  r.capture = {640, 360};
  EXPECT_TRUE(r.p.FollowCaptureSize({480, 320}));
  EXPECT_EQ(r.p.CurMotionBmpSize(), (TMotionSize{480, 320}));
  EXPECT_FLOAT_EQ(r.p.Threshold(), 7680);
  r.p.SetThreshold(10);
  EXPECT_FALSE(r.p.FollowCaptureSize({480, 320}));
  EXPECT_FLOAT_EQ(r.p.Threshold(), 10);  // kept while the capture size stays
  r.capture = {320, 240};
  EXPECT_TRUE(r.p.FollowCaptureSize({480, 320}));
  EXPECT_EQ(r.p.CurMotionBmpSize(), (TMotionSize{320, 240}));
  // The user's threshold survives another capture size while it is inside the new range ...
  EXPECT_FLOAT_EQ(r.p.Threshold(), 10);
  r.p.SetThreshold(7000);
  r.capture = {160, 120};  // range 0..1920
  EXPECT_TRUE(r.p.FollowCaptureSize({480, 320}));
  // ... and starts from the middle when it is not.
  EXPECT_FLOAT_EQ(r.p.Threshold(), 960);
}

TEST(PipelineAlarm, StrictlyAboveTheThresholdAndNeverRestartedWhilePlaying) {
  struct Case {
    const char* what;
    bool armed;
    uint32_t count;
    int64_t position;
    int wantPlays;
  } cases[] = {
      {"equal to the threshold", true, 7680, 0, 0},
      {"one more pixel", true, 7681, 0, 1},
      {"playing", true, 9000, 100, 0},
      {"played to the end", true, 9000, 5000, 1},
      {"past the end", true, 9000, 6000, 1},
      {"disarmed", false, 9000, 0, 0},
  };
  for (const auto& c : cases) {
    Rig r;
    r.p.ApplyMotionBmpSize();
    r.p.ApplyMotionBmpSize({480, 320});
    ASSERT_FLOAT_EQ(r.p.Threshold(), 7680);
    r.p.SetStopRender(false);
    r.p.SetAlarmOn(c.armed);
    r.p.SetDifferPixels(0);  // the first decision after switching on is always skipped
    r.position = c.position;
    r.p.SetDifferPixels(c.count);
    EXPECT_EQ(r.plays, c.wantPlays) << c.what;
    EXPECT_EQ(r.p.DifferPixels(), c.count);
  }
}

TEST(PipelineAlarm, TheFirstComparisonAfterMotionIsSwitchedOnNeverAlarms) {
  Rig r;
  r.p.ApplyMotionBmpSize({480, 320});
  r.p.SetAlarmOn(true);
  EXPECT_TRUE(r.p.FirstMotionDiffer());  // set at creation
  r.p.SetDifferPixels(100000);
  EXPECT_EQ(r.plays, 0);
  r.p.SetDifferPixels(100000);
  EXPECT_EQ(r.plays, 1);

  // Off and on again: exactly the next decision is suppressed.
  r.p.SetImageProcesses({});
  r.p.SetImageProcesses({M::smMotionDiffer});
  r.p.SetDifferPixels(100000);
  EXPECT_EQ(r.plays, 1);
  r.p.SetDifferPixels(100000);
  EXPECT_EQ(r.plays, 2);
  // A process change that keeps motion on does not suppress.
  r.p.SetImageProcesses({M::smMotionDiffer, M::smExtractColor});
  r.p.SetDifferPixels(100000);
  EXPECT_EQ(r.plays, 3);
}

TEST(PipelineAlarm, ArmingSwitchesMotionOnAndDisarmingStopsTheSound) {
  Rig r;
  std::vector<bool>& alarmStates = r.alarmStates;
  std::vector<uint8_t>& processes = r.processes;
  r.p.SetImageProcesses({M::smExtractColor});
  r.p.SetDifferPixels(0);
  EXPECT_FALSE(r.p.FirstMotionDiffer());
  r.p.SetAlarmOn(true);
  EXPECT_TRUE(r.p.ImageProcesses().Has(M::smMotionDiffer));
  EXPECT_TRUE(r.p.ImageProcesses().Has(M::smExtractColor));
  EXPECT_TRUE(r.p.FirstMotionDiffer());
  r.position = 300;
  r.p.SetAlarmOn(false);
  EXPECT_EQ(r.stops, 1);
  EXPECT_EQ(r.position, 0);
  EXPECT_TRUE(r.p.ImageProcesses().Has(M::smMotionDiffer));  // disarming keeps motion on
  EXPECT_EQ(alarmStates, (std::vector<bool>{true, false}));
  EXPECT_EQ(processes, (std::vector<uint8_t>{4, 6}));
}

TEST(PipelineFrame, MotionIsCountedMarkedAndCompositedAndTheRolesSwap) {
  Rig r;
  r.p.ApplyMotionBmpSize({64, 48});
  r.Set([](TPipelineSettings& s) { s.Options.RenderDifferOnly = true; });
  TBitmap canvas(64, 48);
  TBitmap frame = Frame(64, 48, 0xFF404040);
  r.p.OnGetCameraImg(frame, canvas);  // against the empty prior bitmap: everything differs
  EXPECT_TRUE(r.p.LastFrameDiffered());
  const TBitmap* held = &r.p.PriBmp();  // now holds the frame
  // A 10 x 10 block brightens.
  for (int y = 10; y < 20; ++y)
    for (int x = 5; x < 15; ++x)
      testimg::Set32(frame, x, y, 0xFFA0A0A0);
  r.p.OnGetCameraImg(frame, canvas);
  // The fit of a 64 x 48 frame into a 64 x 48 box scales by 65/64 (the box is inclusive), so the
  // block lands about one pixel further right and down; its inside is certain.
  EXPECT_GE(r.p.DifferPixels(), 90u);
  EXPECT_LE(r.p.DifferPixels(), 110u);
  EXPECT_EQ(&r.p.CurBmp(), held);  // the motion image sits where the prior frame was
  EXPECT_EQ(testimg::Get32(r.p.MotionImage(), 10, 15), 0x00FF0000u);  // marker, fourth byte 0
  EXPECT_EQ(testimg::Get32(r.p.MotionImage(), 30, 30), 0xFF000000u);
  EXPECT_EQ(testimg::Get32(canvas, 10, 15), 0x00FF0000u);  // the motion image alone
  EXPECT_EQ(testimg::Get32(canvas, 30, 30), 0xFF000000u);
  EXPECT_FLOAT_EQ(r.p.ProgressValue(), static_cast<float>(r.p.DifferPixels()));
}

TEST(PipelineFrame, BlendedCompositeTintsOnlyChangedPixels) {
  Rig r;
  r.p.ApplyMotionBmpSize({32, 32});
  TBitmap canvas(32, 32);
  TBitmap frame = Frame(32, 32, 0xFF646464);
  r.p.OnGetCameraImg(frame, canvas);
  for (int y = 8; y < 16; ++y)
    for (int x = 8; x < 16; ++x)
      testimg::Set32(frame, x, y, 0xFFC8C8C8);
  r.p.OnGetCameraImg(frame, canvas);
  EXPECT_GT(r.p.DifferPixels(), 0u);
  // Red at alpha 100 over (200, 200, 200): T[255][100] + T[200][155] = 100 + 122 = 222; 0 + 122.
  EXPECT_EQ(testimg::Get32(canvas, 12, 12), 0xFFDE7A7Au);
  EXPECT_EQ(testimg::Get32(canvas, 25, 25), 0xFF646464u);  // black motion pixels are transparent
}

TEST(PipelineFrame, DisplayPathsWithoutProcessing) {
  Rig r;
  r.p.ApplyMotionBmpSize({64, 48});
  r.p.SetImageProcesses({});
  TBitmap frame = Frame(100, 50, 0xFF123456);

  r.Set([](TPipelineSettings& s) { s.Options.DirectRender = true; });
  TBitmap canvas(300, 200);
  r.p.OnGetCameraImg(frame, canvas);
  EXPECT_EQ(canvas.Width(), 100);  // the canvas takes the frame as it is
  EXPECT_EQ(testimg::Get32(canvas, 99, 49), 0xFF123456u);

  r.Set([](TPipelineSettings& s) { s.Options.DirectRender = false; });
  r.Set([](TPipelineSettings& s) {
    s.Options.FitImage = false;
  });  // a centred 640 x 320 box: the 2:1 frame fills it, clipped by the canvas
  TBitmap small(800, 400);
  r.p.OnGetCameraImg(frame, small);
  EXPECT_EQ(testimg::Get32(small, 400, 200), 0xFF123456u);
  EXPECT_EQ(testimg::Get32(small, 50, 200), 0xFF000000u);  // outside the box: black
  EXPECT_EQ(testimg::Get32(small, 400, 20), 0xFF000000u);

  r.Set([](TPipelineSettings& s) { s.Options.FitImage = true; });
  r.p.OnGetCameraImg(frame, small);
  EXPECT_EQ(testimg::Get32(small, 50, 200), 0xFF123456u);
}

TEST(PipelineFrame, EditModeWithoutStagesReducesWithoutComparing) {
  Rig r;
  r.p.ApplyMotionBmpSize({40, 30});
  r.p.SetImageProcesses({M::smNone});
  r.Set([](TPipelineSettings& s) { s.Options.FitImage = false; });
  TBitmap canvas(40, 30);
  TBitmap frame = Frame(80, 60, 0xFF336699);
  const TBitmap* cur = &r.p.CurBmp();
  r.p.OnGetCameraImg(frame, canvas);
  EXPECT_FALSE(r.p.LastFrameDiffered());
  EXPECT_EQ(&r.p.CurBmp(), cur);  // no swap
  EXPECT_EQ(testimg::Get32(*cur, 20, 15), 0xFF336699u);
  EXPECT_EQ(testimg::Get32(canvas, 20, 15), 0xFF336699u);
  EXPECT_EQ(r.p.Info1(), "1 : F1000");  // no D part without motion detection
}

TEST(PipelineFrame, TrackingKeepsOnlyPixelsNearTheColour) {
  Rig r;
  r.p.ApplyMotionBmpSize({20, 20});
  r.p.SetImageProcesses({M::smNone, M::smExtractColor});
  TBitmap canvas(20, 20);
  TBitmap frame = Frame(20, 20, 0xFF000080);
  for (int y = 6; y < 14; ++y)
    for (int x = 6; x < 14; ++x)
      testimg::Set32(frame, x, y, 0xFFC58B6E);
  r.p.OnGetCameraImg(frame, canvas);
  EXPECT_EQ(testimg::Get32(r.p.CurBmp(), 10, 10), 0xFFC58B6Eu);
  EXPECT_EQ(testimg::Get32(r.p.CurBmp(), 17, 3), 0xFF000000u);
}

TEST(PipelineStatistics, TextsRateAndTheWindowOf100Frames) {
  Rig r;
  r.p.ApplyMotionBmpSize({16, 16});
  TBitmap canvas(16, 16);
  TBitmap frame = Frame(16, 16, 0xFF000000);
  r.p.OnGetCameraImg(frame, canvas);         // window starts at 1000
  EXPECT_EQ(r.p.Info1(), "1 : F1000 : D0");  // no time has passed: counted as 1 ms
  for (int i = 2; i <= 37; ++i) {
    r.now += 40;
    r.p.OnGetCameraImg(frame, canvas);
  }
  // 37 frames in 36 x 40 = 1440 ms: 37000 / 1440 = 25.69 -> 26.
  EXPECT_EQ(r.p.Info1(), "37 : F26 : D0");
  EXPECT_EQ(r.p.Info2(), "T:0");
  for (int i = 38; i <= 100; ++i)
    r.p.OnGetCameraImg(frame, canvas);
  EXPECT_EQ(r.p.Info1(), "0 : D0");  // the 100th frame starts a new window
  r.now += 500;
  r.p.OnGetCameraImg(frame, canvas);
  EXPECT_EQ(r.p.Info1(), "1 : F2 : D0");  // 1000 / 500
  EXPECT_GE(r.renders, 101);
}

TEST(PipelineStatistics, HalvesOfTheRateRoundToEvenAndTheBarIsClipped) {
  Rig r;
  r.p.ApplyMotionBmpSize({20, 10});  // progress maximum 20
  TBitmap canvas(20, 10);
  TBitmap a = Frame(20, 10, 0xFF000000), b = Frame(20, 10, 0xFFFFFFFF);
  r.p.OnGetCameraImg(a, canvas);
  r.now += 800;  // 2 frames in 800 ms: 2.5 -> 2
  r.p.OnGetCameraImg(b, canvas);
  EXPECT_EQ(r.p.Info1().substr(0, 10), "2 : F2 : D");
  EXPECT_GT(r.p.DifferPixels(), 20u);
  EXPECT_FLOAT_EQ(r.p.ProgressValue(), 20);
}

TEST(PipelineFrame, StoppedRenderingDropsFramesCompletely) {
  Rig r;
  r.p.ApplyMotionBmpSize({16, 16});
  r.p.SetStopRender(true);
  TBitmap canvas(16, 16);
  canvas.Clear(0xFF010203);
  TBitmap frame = Frame(16, 16, 0xFFFFFFFF);
  r.p.OnGetCameraImg(frame, canvas);
  EXPECT_EQ(testimg::Get32(canvas, 8, 8), 0xFF010203u);
  EXPECT_EQ(r.renders, 0);
  EXPECT_EQ(r.p.Info1(), "");
}

TEST(PipelineFrame, FramesOfAnySizeArriveSafely) {
  Rig r;
  r.capture = {1920, 1080};
  r.p.ApplyMotionBmpSize();
  TBitmap canvas(120, 90);
  for (auto [w, h] : {std::pair{1, 1}, {3, 1}, {1, 5}, {157, 93}, {2000, 1200}, {7, 7000}}) {
    TBitmap frame(w, h);
    testimg::FillRandom(frame, static_cast<uint32_t>(w * 31 + h));
    r.p.OnGetCameraImg(frame, canvas);
    EXPECT_TRUE(r.p.LastFrameDiffered()) << w << "x" << h;
  }
  TBitmap empty;
  r.p.OnGetCameraImg(empty, canvas);  // nothing to paint: the motion bitmap keeps its black fill
  EXPECT_EQ(r.p.Info1().substr(0, 1), "7");
}

// A YUV frame goes through the pipeline as the BGRA frame it converts to: the same counts, motion
// images and canvas, byte for byte, in every display path.
TEST(PipelineFrame, YuvFramesGiveWhatTheirConversionGives) {
  constexpr int kW = 97, kH = 61;  // odd, and not the motion bitmap's aspect
  std::vector<uint8_t> y(kW * kH), u(49 * 31), v(49 * 31);
  uint32_t seed = 7;
  const auto next = [&seed] { return static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24); };
  const auto makeFrame = [&](TYuvImage& img) {
    for (auto* plane : {&y, &u, &v})
      for (uint8_t& b : *plane)
        b = next();
    img.Width = kW;
    img.Height = kH;
    img.Plane[0] = y.data(), img.Plane[1] = u.data(), img.Plane[2] = v.data();
    img.Stride[0] = kW, img.Stride[1] = img.Stride[2] = 49;
  };
  struct Mode {
    TRgbEditModes processes;
    bool direct, fit, dilation;
  };
  const Mode modes[] = {{{M::smMotionDiffer}, false, true, false},
                        {{M::smMotionDiffer}, false, false, true},
                        {{M::smMotionDiffer, M::smExtractColor}, false, true, false},
                        {{}, false, true, false},
                        {{}, false, false, false},
                        {{}, true, true, false}};
  for (const Mode& mode : modes) {
    Rig a, b;  // a: the YUV frames; b: their conversions
    for (Rig* r : {&a, &b}) {
      r->capture = {kW, kH};
      r->p.ApplyMotionBmpSize({48, 40});
      r->p.SetImageProcesses(mode.processes);
      r->Set([&](TPipelineSettings& s) {
        s.Options.DirectRender = mode.direct;
        s.Options.FitImage = mode.fit;
        s.Options.Dilation = mode.dilation;
      });
    }
    TBitmap canvasA(120, 90), canvasB(120, 90);
    for (int i = 0; i < 3; ++i) {
      TYuvImage img;
      makeFrame(img);
      TCameraFrame yuv;
      yuv.SetYuv(img, nullptr);
      TBitmap converted;
      ASSERT_TRUE(YuvToBitmap(img, converted));
      a.p.OnGetCameraImg(yuv, canvasA);
      b.p.OnGetCameraImg(converted, canvasB);
      EXPECT_EQ(a.p.DifferPixels(), b.p.DifferPixels());
      EXPECT_EQ(testimg::Snapshot(a.p.CurBmp()), testimg::Snapshot(b.p.CurBmp()));
      EXPECT_EQ(testimg::Snapshot(a.p.PriBmp()), testimg::Snapshot(b.p.PriBmp()));
      ASSERT_EQ(canvasA.Width(), canvasB.Width());
      EXPECT_EQ(testimg::Snapshot(canvasA), testimg::Snapshot(canvasB))
          << "mode " << (&mode - modes) << " frame " << i;
    }
  }
}

// What the pipeline says it will use of the next frame, so a JPEG source can decode smaller.
TEST(PipelineFrame, FrameNeedFollowsWhatTheNextFrameIsUsedFor) {
  Rig r;
  r.capture = {1920, 1080};
  r.p.ApplyMotionBmpSize({480, 320});
  EXPECT_EQ(r.p.FrameNeed(800, 600), (TFrameNeed{480, 320}));  // reduced into the motion bitmap
  r.Set([](TPipelineSettings& s) { s.Options.DirectRender = true; });
  EXPECT_EQ(r.p.FrameNeed(800, 600), (TFrameNeed{480, 320}));  // processing wins over Direct Render
  r.p.SetImageProcesses({});
  EXPECT_TRUE(r.p.FrameNeed(800, 600).Whole());  // shown pixel for pixel
  r.Set([](TPipelineSettings& s) { s.Options.DirectRender = false; });
  EXPECT_EQ(r.p.FrameNeed(800, 600), (TFrameNeed{800, 600}));  // fitted into the canvas
  r.Set([](TPipelineSettings& s) { s.Options.FitImage = false; });
  EXPECT_EQ(r.p.FrameNeed(800, 600), (TFrameNeed{640, 320}));  // the centred box
}
