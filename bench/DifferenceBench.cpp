// Frame difference of two 1400 x 1050 BGRA frames (tolerance 30 per channel, marker given), ours at
// each vector level beside OpenCV doing the same work and beside memcpy of the bytes it touches.
//
// Ours overwrites the previous frame with the difference image, so every row restores that frame
// from a pristine copy before each call, outside the timed interval (see TimeEachCall). After a
// call without a restore the destination would be the difference image, and the next call would
// compare the frame against black and marker pixels: a different workload.
#include <opencv2/core.hpp>

#include "BenchImages.h"
#include "rast/RastProcess.h"

namespace {

using namespace bench;

constexpr uint8_t kTolerance = 30;

struct DifferenceWork {
  TBitmap destination;  // the previous frame before a call, the difference image after it

  // OpenCV's side: the frames in its own layout, its destination and its intermediates, all
  // allocated once.
  cv::Mat current, previous, cvDestination;
  cv::Mat absDiff, overTolerance, changed, unchanged, zero;

  DifferenceWork()
      : destination(Images().previous),
        current(OwnMat(Images().current)),
        previous(OwnMat(Images().previous)),
        cvDestination(previous.clone()),
        zero(cv::Mat::zeros(kHeight, kWidth, CV_8UC1)) {}
};

DifferenceWork& Work() {
  static DifferenceWork work;
  return work;
}

bool OursDifference(uint32_t& count) {
  DifferenceWork& w = Work();
  return RastProcessor().Difference_TBitmap32(&Images().current, &w.destination, count, kTolerance,
                                              kTolerance, kTolerance, &kMarker, nullptr);
}

// The same work with OpenCV's whole-image primitives, in the fastest form we found:
//   per-channel absolute difference; per-channel "greater than 30"; the four 0/255 bytes of a pixel
//   read as one 32-bit integer, which is non-zero exactly when some channel changed (the OR of the
//   channels); the count; then the destination assembled from its planes with cv::merge: blue and
//   green 0, red = changed, fourth byte = unchanged. That gives the marker (0, 0, 255, 0) and opaque
//   black (0, 0, 0, 255) in one pass; dst.setTo(black) followed by dst.setTo(marker, mask) does the
//   same in two passes and takes about 1.2 ms more.
// cv::compare against a scalar compares every channel with the scalar's first value, the fourth
// byte included. Both frames have a fourth byte of 255, so its difference is 0 and never passes:
// the result is the one ours gives, which CheckResult confirms byte for byte before timing.
int OpenCvDifference() {
  DifferenceWork& w = Work();
  cv::absdiff(w.current, w.cvDestination, w.absDiff);
  cv::compare(w.absDiff, cv::Scalar::all(kTolerance), w.overTolerance, cv::CMP_GT);
  const cv::Mat perPixel(w.overTolerance.rows, w.overTolerance.cols, CV_32SC1, w.overTolerance.data,
                         w.overTolerance.step);
  cv::compare(perPixel, cv::Scalar::all(0), w.changed, cv::CMP_NE);
  const int count = cv::countNonZero(w.changed);
  cv::bitwise_not(w.changed, w.unchanged);
  const cv::Mat planes[4] = {w.zero, w.zero, w.changed, w.unchanged};
  cv::merge(planes, 4, w.cvDestination);
  return count;
}

// Each row restores the destination it writes, so that every timed call starts with its own
// destination just written.
void RestoreOurs() {
  CopyPixels(Work().destination, Images().previous);
}
void RestoreOpenCv() {
  CopyPixels(Work().cvDestination, Work().previous);
}

// Both sides must produce the count and the image that the generator recorded; a row that does
// other work is not timed.
bool CheckResult(benchmark::State& state, uint32_t count, const cv::Mat& image) {
  const BenchImages& img = Images();
  if (count != img.changedPixels) {
    state.SkipWithError("changed-pixel count differs from the generated one");
    return false;
  }
  if (!SamePixels(image, AsMat(img.motion), 0, 0, kWidth, kHeight, true)) {
    state.SkipWithError("difference image differs from the expected one");
    return false;
  }
  return true;
}

void BM_DifferenceOurs(benchmark::State& state, SimdLevel level) {
  SimdLevelGuard scope(level);
  uint32_t count = 0;
  RestoreOurs();
  if (!OursDifference(count)) {
    state.SkipWithError("Difference_TBitmap32 refused");
    return;
  }
  if (!CheckResult(state, count, AsMat(Work().destination))) return;
  TimeEachCall(state, RestoreOurs, [&] {
    OursDifference(count);
    benchmark::DoNotOptimize(count);
  });
}

void BM_DifferenceOpenCv(benchmark::State& state) {
  RestoreOpenCv();
  if (!CheckResult(state, static_cast<uint32_t>(OpenCvDifference()), Work().cvDestination)) return;
  TimeEachCall(state, RestoreOpenCv, [] {
    int count = OpenCvDifference();
    benchmark::DoNotOptimize(count);
  });
}

// The difference reads both frames and writes one. memcpy can only express that as two copies:
// the current frame into the destination, then the previous frame over it. That reads exactly
// the bytes ours reads and writes the destination twice, one image more than ours writes, so this
// row is somewhat slower than a bare "read two, write one" loop would be, and ours/memcpy
// correspondingly lower.
void BM_DifferenceMemcpy(benchmark::State& state) {
  BenchImages& img = Images();
  TBitmap& destination = Work().destination;
  TimeEachCall(state, RestoreOurs, [&] {
    std::memcpy(destination.Bits(), img.current.Bits(), img.current.ByteCount());
    std::memcpy(destination.Bits(), img.previous.Bits(), img.previous.ByteCount());
    benchmark::ClobberMemory();
  });
}

const bool kRegistered = [] {
  for (const OursVariant& v : kOursVariants) {
    const SimdLevel level = v.level;
    RegisterRow("BM_Difference", v.name, [level](benchmark::State& s) { BM_DifferenceOurs(s, level); });
  }
  RegisterRow("BM_Difference", "opencv", BM_DifferenceOpenCv);
  RegisterRow("BM_Difference", "memcpy", BM_DifferenceMemcpy);
  return true;
}();

}  // namespace
