// The images every benchmark works on, the timing frame the benchmark files share, and how the
// program fits a picture onto a destination (the view, the rectangle it paints, the pixel it maps).
//
// All images here are 1400 x 1050 BGRA, the largest motion bitmap the program uses, made from fixed
// seeds so that every run measures the same data (the paint and whole-frame benchmarks add 1920 x
// 1080 camera frames of their own). The frame pair differs in about 10 % of its pixels, scattered one
// by one at random positions (not in blobs): isolated changes are the worst case for code that branches per
// pixel, so a scalar row is measured at its least flattering and the vector rows, which do not
// branch, are unaffected by the choice.
//
// The OpenCV rows work on the same pixels in OpenCV's own layout: continuous CV_8UC4 Mats copied
// once from the bitmaps (OwnMat). Wrapping a TBitmap's buffer instead (AsMat, rows padded to 64
// bytes) makes some OpenCV routines take a row-by-row path: cv::merge, which the difference row
// uses, runs about 2.5 times slower on our padded rows than on its own continuous ones, and that
// would flatter ours. The results of both sides are compared through AsMat.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <opencv2/core.hpp>
#include <random>
#include <string>

#include "RatioReporter.h"
#include "SimdLevels.h"  // SimdLevelGuard, shared with the kernel tests
#include "platform/Simd.h"
#include "rast/RastTypeDefine.h"
#include "rast/RastView.h"

namespace bench {

constexpr int kWidth = 1400;
constexpr int kHeight = 1050;
// Bytes of one image's pixels, row padding excluded: the amount each row reports as processed per
// call, so that the bytes/s column of every row of a kernel counts the same unit (frames).
constexpr int64_t kImageBytes = int64_t{kWidth} * kHeight * 4;
// Share of the pixels that differ between the two frames.
constexpr double kChangedShare = 0.10;

// The program's default marker, and the bytes a changed 32-bit pixel receives: blue, green, red of
// the colour and a fourth byte of 0.
constexpr TAlphaColor kMarker = 0xFFFF0000;
constexpr uint8_t kMarkerBytes[4] = {0, 0, 255, 0};
// Opaque black, the value of an unchanged or removed 32-bit pixel.
constexpr uint8_t kBlackBytes[4] = {0, 0, 0, 255};

struct BenchImages {
  TBitmap previous;  // random colours, fourth byte 255 (a camera frame)
  TBitmap current;   // previous with kChangedShare of its pixels changed beyond tolerance 30
  uint32_t changedPixels = 0;
  TBitmap motion;  // the difference image of the pair: marker where changed, opaque black elsewhere
  TBitmap colour;  // uniform random colours, fourth byte 255: about 10 % lie inside the default
                   // extraction window (197, 139, 110) +- 60
};

inline void PutPixel(TBitmap& bmp, int x, int y, const uint8_t* bytes) {
  std::memcpy(bmp.ScanLine(y) + 4 * x, bytes, 4);
}

// Random colours with a fourth byte of 255.
inline void FillRandomOpaque(TBitmap& bmp, std::mt19937& rng) {
  for (int y = 0; y < bmp.Height(); ++y) {
    for (int x = 0; x < bmp.Width(); ++x) {
      const uint32_t v = rng();
      const uint8_t px[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 255};
      PutPixel(bmp, x, y, px);
    }
  }
}

inline BenchImages MakeImages() {
  BenchImages img;
  std::mt19937 rng(0x51A7u);
  img.previous = TBitmap(kWidth, kHeight, TPixelFormat::BGRA);
  FillRandomOpaque(img.previous, rng);
  img.current = img.previous;
  img.motion = TBitmap(kWidth, kHeight, TPixelFormat::BGRA);
  const auto changeThreshold = static_cast<uint32_t>(kChangedShare * 4294967296.0);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (rng() >= changeThreshold) {
        PutPixel(img.motion, x, y, kBlackBytes);
        continue;
      }
      const uint8_t* old = img.previous.ScanLine(y) + 4 * x;
      uint8_t px[4];
      do {  // a new colour that differs by more than 30 in at least one channel
        const uint32_t v = rng();
        px[0] = uint8_t(v);
        px[1] = uint8_t(v >> 8);
        px[2] = uint8_t(v >> 16);
        px[3] = 255;
      } while (std::abs(px[0] - old[0]) <= 30 && std::abs(px[1] - old[1]) <= 30 &&
               std::abs(px[2] - old[2]) <= 30);
      PutPixel(img.current, x, y, px);
      PutPixel(img.motion, x, y, kMarkerBytes);
      ++img.changedPixels;
    }
  }
  img.colour = TBitmap(kWidth, kHeight, TPixelFormat::BGRA);
  FillRandomOpaque(img.colour, rng);
  return img;
}

// Built on first use and shared by all benchmarks. The images are inputs: a benchmark that changes
// pixels works on its own copy. (Not const because the processor maps even its read-only source.)
inline BenchImages& Images() {
  static BenchImages images = MakeImages();
  return images;
}

// A cv::Mat header over a bitmap's pixels; no copy.
inline cv::Mat AsMat(const TBitmap& bmp) {
  return cv::Mat(bmp.Height(), bmp.Width(), CV_8UC4, const_cast<uint8_t*>(bmp.Bits()),
                 static_cast<size_t>(bmp.Pitch()));
}

// A continuous Mat of OpenCV's own holding a copy of the bitmap's pixels.
inline cv::Mat OwnMat(const TBitmap& bmp) {
  return AsMat(bmp).clone();
}

// Copies src's pixels into dst, both continuous Mats of the same size and type: one memcpy, the
// same restore that CopyPixels does for a bitmap.
inline void CopyPixels(cv::Mat& dst, const cv::Mat& src) {
  std::memcpy(dst.data, src.data, src.total() * src.elemSize());
}

// Copies all of src's buffer into dst, which has the same size and format: one memcpy. The memcpy
// rows copy whole buffers this way too, the row padding included (0.6 % more than the pixels).
inline void CopyPixels(TBitmap& dst, const TBitmap& src) {
  std::memcpy(dst.Bits(), src.Bits(), src.ByteCount());
}

// True when the blue, green and red bytes of a and b are equal on every pixel of the rectangle
// [x0, x1) x [y0, y1); with withFourth the fourth byte must match too.
inline bool SamePixels(const cv::Mat& a, const cv::Mat& b, int x0, int y0, int x1, int y1, bool withFourth) {
  for (int y = y0; y < y1; ++y) {
    const uint8_t* pa = a.ptr<uint8_t>(y);
    const uint8_t* pb = b.ptr<uint8_t>(y);
    for (int x = x0; x < x1; ++x) {
      const int n = withFourth ? 4 : 3;
      if (std::memcmp(pa + 4 * x, pb + 4 * x, n) != 0) return false;
    }
  }
  return true;
}

// --- fits: how the program maps a picture onto a destination --------------------------------------

// How the program shows a source of srcW x srcH in a box of boxW x boxH centred on a destination
// of dstW x dstH.
inline void FitView(TRastView& view, int srcW, int srcH, int dstW, int dstH, int boxW, int boxH) {
  const TRastViewControler& vc = RastViewControler();
  vc.InitialView(view);
  vc.RefreshView1(view, 0, 0, srcW - 1, srcH - 1, dstW / 2 - boxW / 2, dstH / 2 - boxH / 2,
                  dstW / 2 + boxW / 2, dstH / 2 + boxH / 2);
}

// The destination rectangle a paint through the view covers: the view's canvas rectangle cut to the
// destination and to the picture's canvas extent (the bounding box of the source's corner pixels).
// Empty when that leaves less than two columns or two rows, which the painter does not paint.
inline cv::Rect PaintedRect(const TRastView& view, int srcW, int srcH, int dstW, int dstH) {
  TRect extent;
  RastViewControler().RealToCanvasMinMax(view, TRect{0, 0, srcW - 1, srcH - 1}, extent);
  const int x0 = std::max({0, view.ZCnvMinX, extent.Left});
  const int y0 = std::max({0, view.ZCnvMinY, extent.Top});
  const int x1 = std::min({dstW - 1, view.ZCnvMaxX, extent.Right});
  const int y1 = std::min({dstH - 1, view.ZCnvMaxY, extent.Bottom});
  if (x0 >= x1 || y0 >= y1) return cv::Rect();
  return cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

// The source pixel the view maps destination pixel (x, y) to, or nullptr when it falls outside the
// source: the painter's rule, one conversion per pixel.
inline const uint8_t* MappedPixel(const TRastView& view, const TBitmap& src, int x, int y) {
  const int32_t sx = RastViewControler().CanvasToRealX(view, x);
  const int32_t sy = RastViewControler().CanvasToRealY(view, y);
  if (sx < 0 || sx >= src.Width() || sy < 0 || sy >= src.Height()) return nullptr;
  return src.ScanLine(sy) + 4 * static_cast<ptrdiff_t>(sx);
}

// Our kernels at each vector level. "ours" is the level the program itself uses: SetSimdLevel never
// goes above what the processor has, so asking for AVX2 gives the best available.
struct OursVariant {
  const char* name;
  SimdLevel level;
};
constexpr OursVariant kOursVariants[] = {
    {"ours", SimdLevel::AVX2},
    {"ours_sse2", SimdLevel::SSE2},
    {"ours_scalar", SimdLevel::Scalar},
};

// The timing frame of every row. Our kernels work in place (the difference overwrites the previous
// frame, the morphology and the extraction overwrite their image), so each call must start from the
// same pristine input. `prepare` restores it before every call; only `op` is timed, with a steady
// clock read just before and just after it (manual timing: two clock reads, well under a
// microsecond, against calls of a millisecond or so). That is cheaper and steadier than
// PauseTiming/ResumeTiming, and it leaves no restore cost to subtract afterwards.
//
// Every row of a kernel, OpenCV and memcpy included, prepares the same way: one memcpy restores the
// image that its call reads and overwrites. So each timed call starts from the same cache state:
// that image was just written, and its tail sits in the cache. Runs register with UseManualTime(), so the
// Time column is the timed call alone while the CPU column also counts the untimed restore.
//
// bytesPerCall is what the bytes/s column counts for one call: by default one 1400 x 1050 image; a
// kernel whose destination has another size (the paints) gives the bytes of its destination.
template <class Prepare, class Op>
void TimeEachCall(benchmark::State& state, Prepare&& prepare, Op&& op, int64_t bytesPerCall = kImageBytes) {
  using Clock = std::chrono::steady_clock;
  double fastest = 1e300;
  for (auto _ : state) {
    prepare();
    benchmark::ClobberMemory();
    const Clock::time_point start = Clock::now();
    op();
    benchmark::ClobberMemory();
    const Clock::time_point stop = Clock::now();
    const double seconds = std::chrono::duration<double>(stop - start).count();
    state.SetIterationTime(seconds);
    if (seconds < fastest) fastest = seconds;
  }
  state.SetBytesProcessed(state.iterations() * bytesPerCall);
  // The fastest call is what a row costs when nothing else competes for the processor and the
  // caches; on a busy machine it is steadier than the mean.
  if (state.iterations() > 0) state.counters[kFastestCounter] = fastest * 1e6;
}

// Registers one row, named "<family>/<variant>" so that the ratio table can pair the rows of a
// kernel: BM_Difference/ours beside BM_Difference/opencv and BM_Difference/memcpy.
template <class Body>
void RegisterRow(const char* family, const char* variant, Body body) {
  const std::string name = std::string(family) + "/" + variant;
  benchmark::RegisterBenchmark(name.c_str(), body)->UseManualTime()->Unit(benchmark::kMicrosecond);
}

}  // namespace bench
