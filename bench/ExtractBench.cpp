// Colour extraction on a 1400 x 1050 BGRA image of uniform random colours with the program's default
// tracking colour (197, 139, 110) and tolerances 60: about 10 % of the pixels are kept, the rest
// become opaque black. Ours at each vector level beside OpenCV doing the same work and beside memcpy
// of the image.
//
// Extraction is idempotent: after one call the removed pixels are black, which lies outside the
// window, so later calls on the same image would find nothing left to remove. That would flatter
// code whose cost depends on how many pixels it removes (a branch per pixel, a masked store), and
// OpenCV's setTo through a mask is such code. Every row therefore restores its image from a
// pristine copy before each call, outside the timed interval (see TimeEachCall), so each timed call
// removes the same 90 % of the pixels.
#include <algorithm>
#include <opencv2/core.hpp>

#include "BenchImages.h"
#include "rast/RastProcess.h"

namespace {

using namespace bench;

constexpr uint8_t kR = 197, kG = 139, kB = 110;
constexpr uint8_t kTolerance = 60;

struct ExtractWork {
  TBitmap image;   // the colour image before a call, the extracted image after it
  TBitmap output;  // memcpy's destination
  // OpenCV's side, in its own layout: the pristine image, the image of a call and the masks.
  cv::Mat cvColour, cvImage, inside, outside;

  ExtractWork()
      : image(Images().colour),
        output(Images().colour),
        cvColour(OwnMat(Images().colour)),
        cvImage(cvColour.clone()) {}
};

ExtractWork& Work() {
  static ExtractWork work;
  return work;
}

void RestoreOurs() {
  CopyPixels(Work().image, Images().colour);
}

void RestoreOpenCv() {
  CopyPixels(Work().cvImage, Work().cvColour);
}

bool Ours() {
  return RastProcessor().ExtractRGB_TBitmap32(&Work().image, kR, kG, kB, kTolerance, kTolerance, kTolerance);
}

// Ours keeps a channel value v when low < v < high with low and high clamped to 0..255; inRange's
// bounds are inclusive, so it gets low + 1 and high - 1. Channel order is blue, green, red, and the
// fourth byte may be anything.
cv::Scalar InRangeLow() {
  auto low = [](int c) { return std::max(c - kTolerance, 0) + 1; };
  return cv::Scalar(low(kB), low(kG), low(kR), 0);
}

cv::Scalar InRangeHigh() {
  auto high = [](int c) { return std::min(c + kTolerance, 255) - 1; };
  return cv::Scalar(high(kB), high(kG), high(kR), 255);
}

// inRange, the inverted mask, and opaque black through it. Building the result from planes with
// cv::merge and bitwise operations instead, as the difference row does, measured slower here.
void OpenCv() {
  static const cv::Scalar low = InRangeLow(), high = InRangeHigh();
  ExtractWork& w = Work();
  cv::inRange(w.cvImage, low, high, w.inside);
  cv::bitwise_not(w.inside, w.outside);
  w.cvImage.setTo(cv::Scalar(kBlackBytes[0], kBlackBytes[1], kBlackBytes[2], kBlackBytes[3]), w.outside);
}

// Ours and OpenCV must leave the same bytes, all four of every pixel.
bool CheckResult(benchmark::State& state) {
  ExtractWork& w = Work();
  RestoreOpenCv();
  OpenCv();
  RestoreOurs();
  if (!Ours()) {
    state.SkipWithError("ExtractRGB_TBitmap32 refused");
    return false;
  }
  if (!SamePixels(AsMat(w.image), w.cvImage, 0, 0, kWidth, kHeight, true)) {
    state.SkipWithError("ours and OpenCV extract different pixels");
    return false;
  }
  return true;
}

void BM_ExtractionOurs(benchmark::State& state, SimdLevel level) {
  SimdLevelGuard scope(level);
  if (!CheckResult(state)) return;
  TimeEachCall(state, RestoreOurs, [] {
    bool ok = Ours();
    benchmark::DoNotOptimize(ok);
  });
}

void BM_ExtractionOpenCv(benchmark::State& state) {
  if (!CheckResult(state)) return;
  TimeEachCall(state, RestoreOpenCv, [] { OpenCv(); });
}

// Extraction reads the image once and writes at most all of it: one memcpy of the image.
void BM_ExtractionMemcpy(benchmark::State& state) {
  ExtractWork& w = Work();
  TimeEachCall(state, RestoreOurs, [&w] {
    std::memcpy(w.output.Bits(), w.image.Bits(), w.image.ByteCount());
    benchmark::ClobberMemory();
  });
}

const bool kRegistered = [] {
  for (const OursVariant& v : kOursVariants) {
    const SimdLevel level = v.level;
    RegisterRow("BM_Extraction", v.name, [level](benchmark::State& s) { BM_ExtractionOurs(s, level); });
  }
  RegisterRow("BM_Extraction", "opencv", BM_ExtractionOpenCv);
  RegisterRow("BM_Extraction", "memcpy", BM_ExtractionMemcpy);
  return true;
}();

}  // namespace
