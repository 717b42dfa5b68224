// The whole processed frame, as the program runs it for every camera frame with motion detection on:
// a 1920 x 1080 BGRA frame through TMotionPipeline::OnGetCameraImg, beside the same sequence written
// with OpenCV (one thread) and beside memcpy:
//
//   frame_1400  the frame reduced into a 1400 x 1050 motion bitmap (letterboxed: black bands above
//               and below), compared with the previous one (tolerance 30, marker on), the motion
//               image dilated and eroded (3 x 3), the reduced frame shown in a 1920 x 1080 canvas
//               and the motion image blended over it (alpha 100, black transparent);
//   frame_480   the same at the default motion size, 480 x 320.
//
// Ours is the pipeline itself, hooks set to trivial stand-ins (capture size 1920 x 1080, a clock
// that stands still, a silent player). Its reduction and its composite are the one-pass fitted paints
// (rast/RastPaintFit.h): the motion bitmap and the canvas are each written once per frame.
//
// The calls alternate between two frames that differ in about 10 % of their pixels (scattered one by
// one, as in BenchImages.h), so every call compares a frame with a different one and the pipeline
// stays in its steady state without a restore. No row restores anything between calls.
//
// OpenCV's side, in the fastest forms the other benchmarks found for each step:
//   reduce      cur.setTo(black) + cv::resize (INTER_NEAREST) into the rectangle ours paints;
//   difference  absdiff, per-channel compare > 30, the OR of the channels (the four 0/255 bytes of a
//               pixel read as one 32-bit integer compared with 0), countNonZero, then marker/black
//               assembled with cv::merge into the previous image's buffer;
//   closing     cv::dilate then cv::erode with a 3 x 3 rectangle;
//   composite   canvas.setTo(black) + cv::resize of the reduced frame into the rectangle ours paints,
//               then cv::resize of the motion image, the mask of its non-black pixels (inRange +
//               bitwise_not), addWeighted at 100/255 and copyTo through the mask;
//   and the two motion images swap roles.
// OpenCV picks source pixels by its own rule (floor(x * srcW / dstW)), so its images differ from
// ours by a pixel here and there; the checks compare each side with what it must produce.
//
// Targets: frame_1400 at most half of OpenCV's time; frame_480 below the cost of copying the
// 1920 x 1080 frame three times (the memcpy row copies it into three buffers, 3 x 8.3 MB).
#include <opencv2/imgproc.hpp>

#include "BenchImages.h"
#include "pipeline/MotionPipeline.h"
#include "rast/RastPaint.h"

namespace {

using namespace bench;

constexpr int kFrameWidth = 1920;
constexpr int kFrameHeight = 1080;
constexpr int64_t kFrameBytes = int64_t{kFrameWidth} * kFrameHeight * 4;
// The pipeline's defaults: tolerance 30 per channel, the red marker, alpha 100 for the overlay.
constexpr uint8_t kTolerance = 30;
constexpr uint8_t kAlpha = 100;

struct FramePair {
  TBitmap frames[2];  // frames[1] is frames[0] with kChangedShare of its pixels changed beyond 30
};

FramePair MakeFrames() {
  FramePair pair;
  std::mt19937 rng(0xF4A3Eu);
  pair.frames[0] = TBitmap(kFrameWidth, kFrameHeight, TPixelFormat::BGRA);
  FillRandomOpaque(pair.frames[0], rng);
  pair.frames[1] = pair.frames[0];
  const auto changeThreshold = static_cast<uint32_t>(kChangedShare * 4294967296.0);
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = 0; x < kFrameWidth; ++x) {
      if (rng() >= changeThreshold) continue;
      const uint8_t* old = pair.frames[0].ScanLine(y) + 4 * x;
      uint8_t px[4];
      do {
        const uint32_t v = rng();
        px[0] = uint8_t(v);
        px[1] = uint8_t(v >> 8);
        px[2] = uint8_t(v >> 16);
        px[3] = 255;
      } while (std::abs(px[0] - old[0]) <= kTolerance && std::abs(px[1] - old[1]) <= kTolerance &&
               std::abs(px[2] - old[2]) <= kTolerance);
      PutPixel(pair.frames[1], x, y, px);
    }
  }
  return pair;
}

FramePair& Frames() {
  static FramePair pair = MakeFrames();
  return pair;
}

struct FrameCase {
  const char* family;
  int motionW, motionH;
};

constexpr FrameCase kFrameCases[] = {
    {"BM_Frame1400", 1400, 1050},
    {"BM_Frame480", 480, 320},
};

// --- ours: the program's pipeline ----------------------------------------------------------------

struct OursFrame : IMotionPipelineHost {
  TMotionPipeline p{*this};
  TBitmap canvas{kFrameWidth, kFrameHeight, TPixelFormat::BGRA};
  int next = 0;  // the frame of the next call

  // A camera of the frame's size, a stopped clock, a player that is always idle.
  TMotionSize CaptureSize() const override { return {kFrameWidth, kFrameHeight}; }
  uint32_t Tick() const override { return 0; }
  void PlaySound() override {}
  void StopSound() override {}
  int64_t PlayerPosition() const override { return 0; }
  int64_t PlayerDuration() const override { return 0; }
  void Render() override {}

  explicit OursFrame(const FrameCase& c) {
    p.ApplyMotionBmpSize(TMotionSize{c.motionW, c.motionH});
    // Motion detection is on by default, with the marker and alpha 100; closing on.
    TPipelineSettings settings = p.Settings();
    settings.Options.Dilation = true;
    settings.Options.Erosion = true;
    p.SetSettings(settings);
  }
  OursFrame(const OursFrame&) = delete;
  OursFrame& operator=(const OursFrame&) = delete;

  void Step() {
    p.OnGetCameraImg(Frames().frames[next], canvas);
    next ^= 1;
  }
};

// Built in place: the pipeline's bitmap roles point into the pipeline itself.
OursFrame& OursOf(const FrameCase& c) {
  static OursFrame large(kFrameCases[0]), small(kFrameCases[1]);
  return &c == &kFrameCases[0] ? large : small;
}

// --- OpenCV's side ---------------------------------------------------------------------------------

struct CvFrame {
  cv::Mat frames[2];
  cv::Mat cur, prev;  // the reduced frame and the previous one (the motion image after the difference)
  cv::Mat canvas;
  cv::Rect reduceRoi, showRoi;
  cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
  cv::Mat absDiff, overTolerance, changed, unchanged, zero, dilated, resized, black, mask, blended;
  int next = 0;
  int count = 0;

  explicit CvFrame(const FrameCase& c)
      : cur(c.motionH, c.motionW, CV_8UC4, cv::Scalar::all(0)),
        prev(cur.clone()),
        canvas(kFrameHeight, kFrameWidth, CV_8UC4, cv::Scalar::all(0)),
        zero(cv::Mat::zeros(c.motionH, c.motionW, CV_8UC1)) {
    frames[0] = OwnMat(Frames().frames[0]);
    frames[1] = OwnMat(Frames().frames[1]);
    TRastView view;
    FitView(view, kFrameWidth, kFrameHeight, c.motionW, c.motionH, c.motionW, c.motionH);
    reduceRoi = PaintedRect(view, kFrameWidth, kFrameHeight, c.motionW, c.motionH);
    FitView(view, c.motionW, c.motionH, kFrameWidth, kFrameHeight, kFrameWidth, kFrameHeight);
    showRoi = PaintedRect(view, c.motionW, c.motionH, kFrameWidth, kFrameHeight);
  }

  void Step() {
    static const cv::Scalar opaqueBlack(kBlackBytes[0], kBlackBytes[1], kBlackBytes[2], kBlackBytes[3]);
    static const cv::Scalar low(0, 0, 0, 0), high(0, 0, 0, 255);
    const cv::Mat& frame = frames[next];
    next ^= 1;
    // Reduce.
    cur.setTo(opaqueBlack);
    cv::Mat reduced = cur(reduceRoi);
    cv::resize(frame, reduced, reduceRoi.size(), 0, 0, cv::INTER_NEAREST);
    // Difference: the motion image replaces the previous frame.
    cv::absdiff(cur, prev, absDiff);
    cv::compare(absDiff, cv::Scalar::all(kTolerance), overTolerance, cv::CMP_GT);
    const cv::Mat perPixel(overTolerance.rows, overTolerance.cols, CV_32SC1, overTolerance.data,
                           overTolerance.step);
    cv::compare(perPixel, cv::Scalar::all(0), changed, cv::CMP_NE);
    count = cv::countNonZero(changed);
    cv::bitwise_not(changed, unchanged);
    const cv::Mat planes[4] = {zero, zero, changed, unchanged};
    cv::merge(planes, 4, prev);
    // Closing.
    cv::dilate(prev, dilated, kernel);
    cv::erode(dilated, prev, kernel);
    // Composite: the reduced frame shown, the motion image blended over it.
    canvas.setTo(opaqueBlack);
    cv::Mat shown = canvas(showRoi);
    cv::resize(cur, shown, showRoi.size(), 0, 0, cv::INTER_NEAREST);
    cv::resize(prev, resized, showRoi.size(), 0, 0, cv::INTER_NEAREST);
    cv::inRange(resized, low, high, black);
    cv::bitwise_not(black, mask);
    cv::addWeighted(shown, (255 - kAlpha) / 255.0, resized, kAlpha / 255.0, 0, blended);
    blended.copyTo(shown, mask);
    std::swap(cur, prev);
  }
};

CvFrame& CvOf(const FrameCase& c) {
  static CvFrame large(kFrameCases[0]), small(kFrameCases[1]);
  return &c == &kFrameCases[0] ? large : small;
}

// --- checks ------------------------------------------------------------------------------------------

bool IsBlackBGR(const uint8_t* px) {
  return px[0] == 0 && px[1] == 0 && px[2] == 0;
}

bool Changed(const uint8_t* a, const uint8_t* b) {
  for (int c = 0; c < 3; ++c) {
    if (std::abs(a[c] - b[c]) > kTolerance) return true;
  }
  return false;
}

// The motion bitmap a frame reduces to, pixel by pixel from the view: the mapped frame pixel inside
// the painted rectangle, opaque black elsewhere.
TBitmap ReferenceReduce(const TBitmap& frame, int w, int h) {
  TRastView view;
  FitView(view, kFrameWidth, kFrameHeight, w, h, w, h);
  const cv::Rect roi = PaintedRect(view, kFrameWidth, kFrameHeight, w, h);
  TBitmap out(w, h, TPixelFormat::BGRA);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* px = roi.contains(cv::Point(x, y)) ? MappedPixel(view, frame, x, y) : nullptr;
      PutPixel(out, x, y, px != nullptr ? px : kBlackBytes);
    }
  }
  return out;
}

// What the whole frame must give, from slow per-pixel references: the two reduced frames, the
// count of their changed pixels, and the closing of their difference image (by OpenCV, whose 3 x 3
// maximum and minimum equal ours on an image of black and one marker colour; see MorphBench.cpp).
struct Expected {
  TBitmap reduced[2];
  uint32_t count = 0;
  cv::Mat closed;
};

const Expected& ExpectedOf(const FrameCase& c) {
  static Expected cache[std::size(kFrameCases)];
  Expected& e = cache[&c - kFrameCases];
  if (e.count != 0) return e;
  for (int i = 0; i < 2; ++i)
    e.reduced[i] = ReferenceReduce(Frames().frames[i], c.motionW, c.motionH);
  TBitmap motion(c.motionW, c.motionH, TPixelFormat::BGRA);
  for (int y = 0; y < c.motionH; ++y) {
    for (int x = 0; x < c.motionW; ++x) {
      const bool changed = Changed(e.reduced[0].ScanLine(y) + 4 * x, e.reduced[1].ScanLine(y) + 4 * x);
      PutPixel(motion, x, y, changed ? kMarkerBytes : kBlackBytes);
      e.count += changed;
    }
  }
  const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
  cv::Mat dilated;
  cv::dilate(AsMat(motion), dilated, kernel);
  cv::erode(dilated, e.closed, kernel);
  return e;
}

int MarkerPixels(const cv::Mat& m) {
  int n = 0;
  for (int y = 0; y < m.rows; ++y) {
    for (int x = 0; x < m.cols; ++x)
      n += !IsBlackBGR(m.ptr<uint8_t>(y) + 4 * x);
  }
  return n;
}

// Ours after a call with the second frame: the reduced frame, the count and the inner pixels of the
// motion image (the closing's border rule is ours) as the references say, and every canvas pixel
// the composite of that reduced frame and that motion image: inside the painted rectangle the
// reduced frame's pixel, blended (T[m][a] + T[f][255 - a]) where the motion pixel is not black;
// opaque black outside.
bool CheckOurs(benchmark::State& state, const FrameCase& c) {
  OursFrame& w = OursOf(c);
  const Expected& e = ExpectedOf(c);
  w.next = 0;
  w.Step();
  w.Step();
  // After the swap the reduced frame is the previous bitmap and the motion image the current one.
  const TBitmap& reduced = w.p.PriBmp();
  const TBitmap& motion = w.p.MotionImage();
  if (!w.p.LastFrameDiffered() || w.p.DifferPixels() != e.count || e.count == 0) {
    state.SkipWithError("the pipeline's changed-pixel count differs from the reference");
    return false;
  }
  if (!SamePixels(AsMat(reduced), AsMat(e.reduced[1]), 0, 0, c.motionW, c.motionH, true)) {
    state.SkipWithError("the pipeline's reduced frame differs from the reference");
    return false;
  }
  if (!SamePixels(AsMat(motion), e.closed, 2, 2, c.motionW - 2, c.motionH - 2, false)) {
    state.SkipWithError("the pipeline's motion image differs from the reference closing");
    return false;
  }
  TRastView view;
  FitView(view, c.motionW, c.motionH, kFrameWidth, kFrameHeight, kFrameWidth, kFrameHeight);
  const cv::Rect roi = PaintedRect(view, c.motionW, c.motionH, kFrameWidth, kFrameHeight);
  const auto& T = AlphaMulTable;
  int tinted = 0;
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = 0; x < kFrameWidth; ++x) {
      const bool inside = roi.contains(cv::Point(x, y));
      const uint8_t* f = inside ? MappedPixel(view, reduced, x, y) : nullptr;
      const uint8_t* m = inside ? MappedPixel(view, motion, x, y) : nullptr;
      uint8_t expected[4];
      std::memcpy(expected, f != nullptr ? f : kBlackBytes, 4);
      if (f != nullptr && !IsBlackBGR(m)) {
        for (int k = 0; k < 3; ++k)
          expected[k] = static_cast<uint8_t>(T[m[k]][kAlpha] + T[f[k]][255 - kAlpha]);
        ++tinted;
      }
      if (std::memcmp(w.canvas.ScanLine(y) + 4 * x, expected, 4) != 0) {
        state.SkipWithError("the pipeline's canvas differs from the composite of its bitmaps");
        return false;
      }
    }
  }
  if (tinted == 0) {
    state.SkipWithError("no canvas pixel is tinted: the check would prove little");
    return false;
  }
  return true;
}

// OpenCV after a call with the second frame: a count and a closed motion image within 1 % of the
// references (its reduction samples by its own rule), black around the painted rectangle, and inside
// it the resized frame blended within 1 where the resized motion image is not black.
bool CheckOpenCv(benchmark::State& state, const FrameCase& c) {
  CvFrame& w = CvOf(c);
  const Expected& e = ExpectedOf(c);
  w.next = 0;
  w.Step();
  w.Step();
  const cv::Mat& reduced = w.prev;
  const cv::Mat& motion = w.cur;
  auto near = [](double a, double b) { return std::abs(a - b) <= 0.01 * b; };
  if (!near(w.count, e.count) || !near(MarkerPixels(motion), MarkerPixels(e.closed))) {
    state.SkipWithError("OpenCV's count or motion image is not within 1 % of the reference");
    return false;
  }
  cv::Mat frame;
  cv::resize(reduced, frame, w.showRoi.size(), 0, 0, cv::INTER_NEAREST);
  const auto& T = AlphaMulTable;
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = 0; x < kFrameWidth; ++x) {
      const uint8_t* out = w.canvas.ptr<uint8_t>(y) + 4 * x;
      if (!w.showRoi.contains(cv::Point(x, y))) {
        if (std::memcmp(out, kBlackBytes, 4) != 0) {
          state.SkipWithError("OpenCV's canvas is not black around the picture");
          return false;
        }
        continue;
      }
      const uint8_t* f = frame.ptr<uint8_t>(y - w.showRoi.y) + 4 * (x - w.showRoi.x);
      const uint8_t* m = w.resized.ptr<uint8_t>(y - w.showRoi.y) + 4 * (x - w.showRoi.x);
      for (int k = 0; k < 3; ++k) {
        const int expected = IsBlackBGR(m) ? f[k] : T[m[k]][kAlpha] + T[f[k]][255 - kAlpha];
        if (std::abs(out[k] - expected) > 1) {
          state.SkipWithError("OpenCV's canvas differs from its composite by more than 1");
          return false;
        }
      }
    }
  }
  return true;
}

// --- rows ----------------------------------------------------------------------------------------------

void Nothing() {}

void BM_FrameOurs(benchmark::State& state, const FrameCase& c, SimdLevel level) {
  SimdLevelGuard scope(level);
  if (!CheckOurs(state, c)) return;
  OursFrame& w = OursOf(c);
  TimeEachCall(
      state, Nothing, [&w] { w.Step(); }, kFrameBytes);
}

void BM_FrameOpenCv(benchmark::State& state, const FrameCase& c) {
  if (!CheckOpenCv(state, c)) return;
  CvFrame& w = CvOf(c);
  TimeEachCall(
      state, Nothing, [&w] { w.Step(); }, kFrameBytes);
}

// Three copies of the frame, each into a buffer of its own.
void BM_FrameMemcpy(benchmark::State& state) {
  static TBitmap copies[3] = {Frames().frames[0], Frames().frames[0], Frames().frames[0]};
  const TBitmap& frame = Frames().frames[0];
  TimeEachCall(
      state, Nothing,
      [&frame] {
        for (TBitmap& copy : copies)
          std::memcpy(copy.Bits(), frame.Bits(), frame.ByteCount());
        benchmark::ClobberMemory();
      },
      kFrameBytes);
}

const bool kRegistered = [] {
  for (const FrameCase& fc : kFrameCases) {
    const FrameCase* c = &fc;
    for (const OursVariant& v : kOursVariants) {
      const SimdLevel level = v.level;
      RegisterRow(c->family, v.name, [c, level](benchmark::State& s) { BM_FrameOurs(s, *c, level); });
    }
    RegisterRow(c->family, "opencv", [c](benchmark::State& s) { BM_FrameOpenCv(s, *c); });
    RegisterRow(c->family, "memcpy", BM_FrameMemcpy);
  }
  return true;
}();

}  // namespace
