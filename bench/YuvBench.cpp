// A 1920 x 1080 I420 camera frame read by the raster library (rast/RastYuv.h), beside OpenCV (one
// thread) and beside memcpy of the frame's 8.3 MB of BGRA, the least any path that converts the whole
// frame before using it pays:
//
//   BM_Yuv1080       the whole frame to BGRA: YuvToBitmap (libyuv's converters, row by row)
//                    against cv::cvtColor(COLOR_YUV2BGRA_I420);
//   BM_YuvFit480     the frame fitted into the 480 x 320 motion bitmap, opaque on black, converting
//                    only the pixels the fit samples (PaintFitYuv), against OpenCV converting the
//                    whole frame and then clearing the bitmap and resizing (INTER_NEAREST) into the
//                    rectangle ours paints; ours at each vector level, which picks the sampled bytes
//                    (libyuv converts them with its own vector code whatever our level is);
//   BM_YuvFit640     the same for a 640 x 480 frame, a camera's MJPEG stream decoded full size: 427 x
//                    320 pixels sampled, every 1.5 columns, where picking the bytes weighs most;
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
constexpr int kSmallFrameWidth = 640;
constexpr int kSmallFrameHeight = 480;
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
  int width, height;

  YuvWork(int frameWidth, int frameHeight)
      : planes(static_cast<size_t>(frameWidth) * frameHeight * 3 / 2),
        whole(frameWidth, frameHeight, TPixelFormat::BGRA),
        motion(kMotionWidth, kMotionHeight, TPixelFormat::BGRA),
        motionCvt(kMotionWidth, kMotionHeight, TPixelFormat::BGRA),
        copy(frameWidth, frameHeight, TPixelFormat::BGRA),
        cvWhole(frameHeight, frameWidth, CV_8UC4),
        cvMotion(kMotionHeight, kMotionWidth, CV_8UC4),
        width(frameWidth),
        height(frameHeight) {
    // Smooth luma and chroma with some noise, as a camera delivers: no pixel is out of range, so
    // the two converters only differ by their rounding.
    std::mt19937 rng(0x7F420u);
    uint8_t* y = planes.data();
    uint8_t* u = y + width * height;
    uint8_t* v = u + width * height / 4;
    for (int r = 0; r < height; ++r) {
      for (int c = 0; c < width; ++c)
        y[r * width + c] = static_cast<uint8_t>(16 + (r + c) % 200 + rng() % 16);
    }
    for (int r = 0; r < height / 2; ++r) {
      for (int c = 0; c < width / 2; ++c) {
        u[r * width / 2 + c] = static_cast<uint8_t>(64 + (3 * r + c) % 128);
        v[r * width / 2 + c] = static_cast<uint8_t>(64 + (r + 2 * c) % 128);
      }
    }
    image.Width = width;
    image.Height = height;
    image.Plane[0] = y, image.Plane[1] = u, image.Plane[2] = v;
    image.Stride[0] = width, image.Stride[1] = image.Stride[2] = width / 2;
    cvI420 = cv::Mat(height * 3 / 2, width, CV_8UC1, planes.data());
    YuvToBitmap(image, frameBgra);
    TRastView view;
    FitView(view, width, height, kMotionWidth, kMotionHeight, kMotionWidth, kMotionHeight);
    roi = PaintedRect(view, width, height, kMotionWidth, kMotionHeight);
  }
};

YuvWork& Work() {
  static YuvWork work(kFrameWidth, kFrameHeight);
  return work;
}

YuvWork& SmallWork() {
  static YuvWork work(kSmallFrameWidth, kSmallFrameHeight);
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
  if (w.roi.empty() || (w.roi.x == 0 && w.roi.y == 0) || w.cvMotion.ptr<uint32_t>(0)[0] != kBlack) {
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

void BM_FitOurs(benchmark::State& state, YuvWork& w, SimdLevel level) {
  SimdLevelGuard scope(level);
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

void BM_FitOpenCv(benchmark::State& state, YuvWork& w) {
  if (!CheckFit(state, w)) return;
  TimeEachCall(
      state, [] {}, [&w] { OpenCvFit(w); }, BytesOf(kMotionWidth, kMotionHeight));
}

void BM_Memcpy(benchmark::State& state, YuvWork& w) {
  TimeEachCall(
      state, [] {}, [&w] { MemcpyFrame(w); }, BytesOf(w.width, w.height));
}

// The whole-frame conversions are libyuv's alone, whatever our level is: a single ours row each.
const bool kRegistered = [] {
  RegisterRow("BM_Yuv1080", "ours", BM_WholeOurs);
  RegisterRow("BM_Yuv1080", "opencv", BM_WholeOpenCv);
  RegisterRow("BM_Yuv1080", "memcpy", [](benchmark::State& st) { BM_Memcpy(st, Work()); });
  for (const auto& [family, work] :
       {std::pair{"BM_YuvFit480", &Work}, std::pair{"BM_YuvFit640", &SmallWork}}) {
    for (const OursVariant& v : kOursVariants) {
      const SimdLevel level = v.level;
      RegisterRow(family, v.name, [work, level](benchmark::State& st) { BM_FitOurs(st, work(), level); });
    }
    RegisterRow(family, "opencv", [work](benchmark::State& st) { BM_FitOpenCv(st, work()); });
    RegisterRow(family, "memcpy", [work](benchmark::State& st) { BM_Memcpy(st, work()); });
  }
  RegisterRow("BM_YuvCvt480", "ours", BM_FitConvertedOurs);
  RegisterRow("BM_YuvCvt480", "opencv", [](benchmark::State& st) { BM_FitOpenCv(st, Work()); });
  RegisterRow("BM_YuvCvt480", "memcpy", [](benchmark::State& st) { BM_Memcpy(st, Work()); });
  return true;
}();

}  // namespace
