// A 1920 x 1080 I420 camera frame read by the raster library (rast/RastYuv.h), beside OpenCV (one
// thread) and beside memcpy of the frame's 8.3 MB of BGRA, the least any path that converts the whole
// frame before using it pays:
//
//   BM_Yuv1080       the whole frame to BGRA: YuvToBitmap (libyuv's converters, row by row)
//                    against cv::cvtColor(COLOR_YUV2BGRA_I420);
//   BM_YuvFit480     the frame fitted into the 480 x 320 motion bitmap, opaque on black, converting
//                    only the pixels the fit samples (PaintFitYuv), against OpenCV converting the
//                    whole frame and then clearing the bitmap and resizing (INTER_NEAREST) into the
//                    rectangle ours paints;
//   BM_YuvCvt480     the same fit the long way, as the program did before it read YUV itself: the
//                    whole frame converted (YuvToBitmap), then fitted (PaintFitTBitmap). Its "ours"
//                    row over BM_YuvFit480's is what sampling saves.
//
// Every call overwrites all of its destination, so no row restores anything between calls. Before
// timing, each row checks its result: ours against the two-step form byte for byte (the fit) and
// against OpenCV within the rounding of the two converters (the whole frame, BT.601 limited range,
// which is what cvtColor uses).
#include <opencv2/imgproc.hpp>

#include "BenchImages.h"
#include "rast/RastPaintFit.h"
#include "rast/RastYuv.h"

namespace {

using namespace bench;

constexpr int kFrameWidth = 1920;
constexpr int kFrameHeight = 1080;
constexpr int kMotionWidth = 480;
constexpr int kMotionHeight = 320;
constexpr TAlphaColor kBlack = 0xFF000000;
// OpenCV's and libyuv's fixed-point BT.601 differ by a unit or two here and there.
constexpr int kConverterSlack = 3;

inline int64_t BytesOf(int width, int height) {
  return int64_t{width} * height * 4;
}

struct YuvWork {
  std::vector<uint8_t> planes;  // I420, continuous: Y, then U, then V
  TYuvImage image;
  cv::Mat cvI420;             // the same planes, as cvtColor reads them
  TBitmap whole;              // YuvToBitmap's destination
  TBitmap motion, motionCvt;  // the fits' destinations
  TBitmap frameBgra;          // the frame as BGRA: the memcpy rows' source...
  TBitmap copy;               // ...and destination
  cv::Mat cvWhole, cvMotion;
  cv::Rect roi;  // where the fitted picture lands: the rectangle our painter covers

  YuvWork()
      : planes(static_cast<size_t>(kFrameWidth) * kFrameHeight * 3 / 2),
        whole(kFrameWidth, kFrameHeight, TPixelFormat::BGRA),
        motion(kMotionWidth, kMotionHeight, TPixelFormat::BGRA),
        motionCvt(kMotionWidth, kMotionHeight, TPixelFormat::BGRA),
        copy(kFrameWidth, kFrameHeight, TPixelFormat::BGRA),
        cvWhole(kFrameHeight, kFrameWidth, CV_8UC4),
        cvMotion(kMotionHeight, kMotionWidth, CV_8UC4) {
    // Smooth luma and chroma with some noise, as a camera delivers: no pixel is out of range, so
    // the two converters only differ by their rounding.
    std::mt19937 rng(0x7F420u);
    uint8_t* y = planes.data();
    uint8_t* u = y + kFrameWidth * kFrameHeight;
    uint8_t* v = u + kFrameWidth * kFrameHeight / 4;
    for (int r = 0; r < kFrameHeight; ++r) {
      for (int c = 0; c < kFrameWidth; ++c)
        y[r * kFrameWidth + c] = static_cast<uint8_t>(16 + (r + c) % 200 + rng() % 16);
    }
    for (int r = 0; r < kFrameHeight / 2; ++r) {
      for (int c = 0; c < kFrameWidth / 2; ++c) {
        u[r * kFrameWidth / 2 + c] = static_cast<uint8_t>(64 + (3 * r + c) % 128);
        v[r * kFrameWidth / 2 + c] = static_cast<uint8_t>(64 + (r + 2 * c) % 128);
      }
    }
    image.Width = kFrameWidth;
    image.Height = kFrameHeight;
    image.Plane[0] = y, image.Plane[1] = u, image.Plane[2] = v;
    image.Stride[0] = kFrameWidth, image.Stride[1] = image.Stride[2] = kFrameWidth / 2;
    cvI420 = cv::Mat(kFrameHeight * 3 / 2, kFrameWidth, CV_8UC1, planes.data());
    YuvToBitmap(image, frameBgra);
    TRastView view;
    FitView(view, kFrameWidth, kFrameHeight, kMotionWidth, kMotionHeight, kMotionWidth, kMotionHeight);
    roi = PaintedRect(view, kFrameWidth, kFrameHeight, kMotionWidth, kMotionHeight);
  }
};

YuvWork& Work() {
  static YuvWork work;
  return work;
}

void OursWhole(YuvWork& w) {
  YuvToBitmap(w.image, w.whole);
}

void OpenCvWhole(YuvWork& w) {
  cv::cvtColor(w.cvI420, w.cvWhole, cv::COLOR_YUV2BGRA_I420);
}

void OursFit(YuvWork& w) {
  PaintFitYuv(w.image, w.motion, kMotionWidth, kMotionHeight, kBlack);
}

void OursFitConverted(YuvWork& w) {
  YuvToBitmap(w.image, w.whole);
  PaintFitTBitmap(w.whole, w.motionCvt, kMotionWidth, kMotionHeight, 255, kBlack);
}

void OpenCvFit(YuvWork& w) {
  cv::cvtColor(w.cvI420, w.cvWhole, cv::COLOR_YUV2BGRA_I420);
  w.cvMotion.setTo(cv::Scalar(0, 0, 0, 255));
  cv::Mat dst = w.cvMotion(w.roi);
  cv::resize(w.cvWhole, dst, dst.size(), 0, 0, cv::INTER_NEAREST);
}

void MemcpyFrame(YuvWork& w) {
  std::memcpy(w.copy.Bits(), w.frameBgra.Bits(), w.frameBgra.ByteCount());
  benchmark::ClobberMemory();
}

// Ours and OpenCV convert the frame alike, within their rounding.
bool CheckWhole(benchmark::State& state, YuvWork& w) {
  OursWhole(w);
  OpenCvWhole(w);
  const cv::Mat ours = AsMat(w.whole);
  cv::Mat diff;
  cv::absdiff(ours, w.cvWhole, diff);
  double worst = 0;
  cv::minMaxLoc(diff.reshape(1), nullptr, &worst);
  if (worst > kConverterSlack) {
    state.SkipWithError("YuvToBitmap and cvtColor disagree beyond their rounding");
    return false;
  }
  return true;
}

// The sampled fit is the two-step fit, byte for byte; OpenCV's fit fills the rectangle and leaves
// black bands.
bool CheckFit(benchmark::State& state, YuvWork& w) {
  w.motion.Clear(0x01020304);
  w.motionCvt.Clear(0x05060708);
  OursFit(w);
  OursFitConverted(w);
  if (std::memcmp(w.motion.Bits(), w.motionCvt.Bits(), w.motion.ByteCount()) != 0) {
    state.SkipWithError("PaintFitYuv differs from YuvToBitmap + PaintFitTBitmap");
    return false;
  }
  OpenCvFit(w);
  if (w.roi.empty() || w.roi.y == 0 || w.cvMotion.ptr<uint32_t>(0)[0] != kBlack) {
    state.SkipWithError("OpenCV's letterboxed fit left no black band");
    return false;
  }
  return true;
}

void BM_WholeOurs(benchmark::State& state) {
  YuvWork& w = Work();
  if (!CheckWhole(state, w)) return;
  TimeEachCall(
      state, [] {}, [&w] { OursWhole(w); }, BytesOf(kFrameWidth, kFrameHeight));
}

void BM_WholeOpenCv(benchmark::State& state) {
  YuvWork& w = Work();
  if (!CheckWhole(state, w)) return;
  TimeEachCall(
      state, [] {}, [&w] { OpenCvWhole(w); }, BytesOf(kFrameWidth, kFrameHeight));
}

void BM_FitOurs(benchmark::State& state) {
  YuvWork& w = Work();
  if (!CheckFit(state, w)) return;
  TimeEachCall(
      state, [] {}, [&w] { OursFit(w); }, BytesOf(kMotionWidth, kMotionHeight));
}

void BM_FitConvertedOurs(benchmark::State& state) {
  YuvWork& w = Work();
  if (!CheckFit(state, w)) return;
  TimeEachCall(
      state, [] {}, [&w] { OursFitConverted(w); }, BytesOf(kMotionWidth, kMotionHeight));
}

void BM_FitOpenCv(benchmark::State& state) {
  YuvWork& w = Work();
  if (!CheckFit(state, w)) return;
  TimeEachCall(
      state, [] {}, [&w] { OpenCvFit(w); }, BytesOf(kMotionWidth, kMotionHeight));
}

void BM_Memcpy(benchmark::State& state) {
  YuvWork& w = Work();
  TimeEachCall(
      state, [] {}, [&w] { MemcpyFrame(w); }, BytesOf(kFrameWidth, kFrameHeight));
}

// libyuv picks its own vector code whatever our level is, so each family has a single ours row.
const bool kRegistered = [] {
  RegisterRow("BM_Yuv1080", "ours", BM_WholeOurs);
  RegisterRow("BM_Yuv1080", "opencv", BM_WholeOpenCv);
  RegisterRow("BM_Yuv1080", "memcpy", BM_Memcpy);
  RegisterRow("BM_YuvFit480", "ours", BM_FitOurs);
  RegisterRow("BM_YuvFit480", "opencv", BM_FitOpenCv);
  RegisterRow("BM_YuvFit480", "memcpy", BM_Memcpy);
  RegisterRow("BM_YuvCvt480", "ours", BM_FitConvertedOurs);
  RegisterRow("BM_YuvCvt480", "opencv", BM_FitOpenCv);
  RegisterRow("BM_YuvCvt480", "memcpy", BM_Memcpy);
  return true;
}();

}  // namespace
