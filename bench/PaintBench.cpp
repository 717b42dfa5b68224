// The painter on the program's display path, ours beside OpenCV (one thread) doing the same work and
// beside memcpy of the destination's bytes:
//
//   reduce_1400, reduce_480  a 1920 x 1080 BGRA camera frame fitted into a 1400 x 1050 and into a
//                            480 x 320 bitmap (the box is the whole bitmap): the picture scaled down
//                            and letterboxed, the bands above and below it black;
//   show                     a 1400 x 1050 motion bitmap fitted into a 2560 x 1440 canvas (scaled
//                            up, black bands left and right);
//   blend                    the 1400 x 1050 motion bitmap laid over a 1920 x 1080 picture with
//                            alpha 100 and black as the transparent colour, as the render canvas does.
//
// The fits time the very call the program makes, PaintFitTBitmap (rast/RastPaintFit.h) with alpha
// 255 and black: InitialView + RefreshView1, then the destination cleared to black and the picture
// painted over it in one pass (PaintTBitmapOnColor: each row written once). OpenCV's side is
// dst.setTo(black) + cv::resize (INTER_NEAREST) into the rectangle of the destination that our
// painter covers (PaintedRect, computed once from the view).
// The two pick their source pixels by different rules (ours: the view's CanvasToRealX/Y of each
// canvas column and row; OpenCV: floor(x * srcW / roiW)), so their images differ by a pixel here
// and there and are not compared with each other: ours is checked against a slow per-pixel
// reference built from the view, OpenCV's for a filled rectangle and black bands.
//
// Every row restores its destination before each call, outside the timed interval (see
// TimeEachCall): the fits overwrite all of it anyway, and the restore puts each call in the same
// cache state and lets the checks see that nothing of the previous content survives. Blending is
// not idempotent (a second blend mixes into the first one's result), so there the restore is
// needed for the work itself.
//
// Our paint kernels have two levels: a scalar one and AVX2 (the copy fetches eight image pixels at
// a time, by block and permutation where they lie close together, see rast/RastPaintKernels.h; the
// blend row also has an SSE2 form). The fits have no SSE2 form of their own (their colour bands are
// written with SSE2 stores at every level), so they get an ours_scalar row but no ours_sse2 row,
// which would repeat it. The AVX2 row runs the fetch this processor gets (platform/Simd.h
// FastGather).
#include <algorithm>
#include <cstdlib>
#include <opencv2/imgproc.hpp>

#include "BenchImages.h"
#include "rast/RastPaint.h"
#include "rast/RastPaintFit.h"
#include "rast/RastView.h"

namespace {

using namespace bench;

constexpr int kFrameWidth = 1920;
constexpr int kFrameHeight = 1080;
// The program's default alpha setting for the motion overlay.
constexpr uint8_t kAlpha = 100;
// The transparent colour of the overlay: black, the first three bytes of the background colour.
constexpr TBGR24 kTransparent = kBlackBGR24;
// What a destination holds before each call: a pixel no source has (its fourth byte is neither 0
// nor 255), so a pixel the call failed to write shows.
constexpr uint8_t kStaleBytes[4] = {1, 2, 3, 4};

// A 1920 x 1080 camera frame of random colours: the source of the reductions and the picture under
// the blend. Its own seed, so that it is not a copy of the 1400 x 1050 frames.
TBitmap& Frame() {
  static TBitmap frame = [] {
    TBitmap f(kFrameWidth, kFrameHeight, TPixelFormat::BGRA);
    std::mt19937 rng(0xF7A3Eu);
    FillRandomOpaque(f, rng);
    return f;
  }();
  return frame;
}

inline const uint8_t* PixelAt(const cv::Mat& m, int x, int y) {
  return m.ptr<uint8_t>(y) + 4 * static_cast<ptrdiff_t>(x);
}

inline int64_t BytesOf(int width, int height) {
  return int64_t{width} * height * 4;
}

// --- fits: reduce_1400, reduce_480, show ----------------------------------------------------------

struct FitCase {
  const char* family;
  bool fromFrame;  // the 1920 x 1080 frame, else the 1400 x 1050 motion image
  int dstW, dstH;
};

constexpr FitCase kFitCases[] = {
    {"BM_Reduce1400", true, 1400, 1050},
    {"BM_Reduce480", true, 480, 320},
    {"BM_Show", false, 2560, 1440},
};

struct FitWork {
  const FitCase& fit;
  TBitmap* source;
  TBitmap destination, stale;  // the destination of a call and what it holds before the call
  cv::Mat cvSource, cvDestination, cvStale;
  cv::Rect roi;  // where the picture lands: the rectangle our painter covers

  explicit FitWork(const FitCase& f)
      : fit(f),
        source(f.fromFrame ? &Frame() : &Images().motion),
        destination(f.dstW, f.dstH, TPixelFormat::BGRA),
        stale(f.dstW, f.dstH, TPixelFormat::BGRA),
        cvSource(OwnMat(*source)) {
    for (int y = 0; y < f.dstH; ++y) {
      for (int x = 0; x < f.dstW; ++x)
        PutPixel(stale, x, y, kStaleBytes);
    }
    cvStale = OwnMat(stale);
    cvDestination = cvStale.clone();
    TRastView view;
    FitView(view, source->Width(), source->Height(), f.dstW, f.dstH, f.dstW, f.dstH);
    roi = PaintedRect(view, source->Width(), source->Height(), f.dstW, f.dstH);
  }
};

FitWork& WorkOf(const FitCase& fit) {
  static FitWork works[] = {FitWork(kFitCases[0]), FitWork(kFitCases[1]), FitWork(kFitCases[2])};
  return works[&fit - kFitCases];
}

// The program's own call: the fitted paint the frame pipeline runs, opaque on black.
void Ours(FitWork& w) {
  PaintFitTBitmap(*w.source, w.destination, w.fit.dstW, w.fit.dstH, 255, TAlphaColors::Black);
}

void OpenCv(FitWork& w) {
  static const cv::Scalar black(kBlackBytes[0], kBlackBytes[1], kBlackBytes[2], kBlackBytes[3]);
  w.cvDestination.setTo(black);
  cv::Mat target = w.cvDestination(w.roi);
  cv::resize(w.cvSource, target, w.roi.size(), 0, 0, cv::INTER_NEAREST);
}

// Ours must equal the per-pixel reference: inside the painted rectangle the mapped source pixel
// (all four bytes) wherever the view maps into the source, opaque black everywhere else.
bool CheckOurs(benchmark::State& state, FitWork& w) {
  if (w.roi.empty()) {
    state.SkipWithError("the fit paints nothing: the check would prove nothing");
    return false;
  }
  CopyPixels(w.destination, w.stale);
  Ours(w);
  TRastView view;
  FitView(view, w.source->Width(), w.source->Height(), w.fit.dstW, w.fit.dstH, w.fit.dstW, w.fit.dstH);
  const cv::Mat out = AsMat(w.destination);
  for (int y = 0; y < w.fit.dstH; ++y) {
    for (int x = 0; x < w.fit.dstW; ++x) {
      const uint8_t* expected =
          w.roi.contains(cv::Point(x, y)) ? MappedPixel(view, *w.source, x, y) : nullptr;
      if (std::memcmp(PixelAt(out, x, y), expected != nullptr ? expected : kBlackBytes, 4) != 0) {
        state.SkipWithError("our fit differs from the per-pixel reference");
        return false;
      }
    }
  }
  return true;
}

// OpenCV samples by its own rule, so only the layout is checked: every pixel of the rectangle
// written (none still holds the stale bytes), opaque black around it.
bool CheckOpenCv(benchmark::State& state, FitWork& w) {
  if (w.roi.empty()) {
    state.SkipWithError("the fit paints nothing: the check would prove nothing");
    return false;
  }
  CopyPixels(w.cvDestination, w.cvStale);
  OpenCv(w);
  for (int y = 0; y < w.fit.dstH; ++y) {
    for (int x = 0; x < w.fit.dstW; ++x) {
      const uint8_t* px = PixelAt(w.cvDestination, x, y);
      const bool ok = w.roi.contains(cv::Point(x, y)) ? std::memcmp(px, kStaleBytes, 4) != 0
                                                      : std::memcmp(px, kBlackBytes, 4) == 0;
      if (!ok) {
        state.SkipWithError("OpenCV's letterboxed resize left stale or non-black pixels");
        return false;
      }
    }
  }
  return true;
}

void BM_FitOurs(benchmark::State& state, const FitCase& fit, SimdLevel level) {
  SimdLevelGuard scope(level);
  FitWork& w = WorkOf(fit);
  if (!CheckOurs(state, w)) return;
  TimeEachCall(
      state, [&w] { CopyPixels(w.destination, w.stale); }, [&w] { Ours(w); }, BytesOf(fit.dstW, fit.dstH));
}

void BM_FitOpenCv(benchmark::State& state, const FitCase& fit) {
  FitWork& w = WorkOf(fit);
  if (!CheckOpenCv(state, w)) return;
  TimeEachCall(
      state, [&w] { CopyPixels(w.cvDestination, w.cvStale); }, [&w] { OpenCv(w); },
      BytesOf(fit.dstW, fit.dstH));
}

// A fit writes every byte of the destination once: one memcpy of the destination.
void BM_FitMemcpy(benchmark::State& state, const FitCase& fit) {
  FitWork& w = WorkOf(fit);
  TimeEachCall(
      state, [&w] { CopyPixels(w.destination, w.stale); },
      [&w] {
        std::memcpy(w.destination.Bits(), w.stale.Bits(), w.stale.ByteCount());
        benchmark::ClobberMemory();
      },
      BytesOf(fit.dstW, fit.dstH));
}

// --- blend ----------------------------------------------------------------------------------------

struct BlendWork {
  TBitmap canvas;  // the picture before a call, the picture with the overlay after it
  TBitmap output;  // memcpy's destination
  TRastView view;  // the motion image fitted into the canvas
  cv::Rect roi;
  // OpenCV's side: the picture, the canvas of a call, the motion image and the intermediates.
  cv::Mat cvPicture, cvCanvas, cvMotion, resized, black, mask, blended;

  BlendWork()
      : canvas(Frame()),
        output(Frame()),
        cvPicture(OwnMat(Frame())),
        cvCanvas(cvPicture.clone()),
        cvMotion(OwnMat(Images().motion)) {
    FitView(view, kWidth, kHeight, kFrameWidth, kFrameHeight, kFrameWidth, kFrameHeight);
    roi = PaintedRect(view, kWidth, kHeight, kFrameWidth, kFrameHeight);
  }
};

BlendWork& Blend() {
  static BlendWork work;
  return work;
}

void RestoreOurs() {
  CopyPixels(Blend().canvas, Frame());
}

void RestoreOpenCv() {
  CopyPixels(Blend().cvCanvas, Blend().cvPicture);
}

void OursBlend() {
  BlendWork& w = Blend();
  RastPainter().PaintTBitmap_AlphaBlend(nullptr, w.view, &w.canvas, &Images().motion, nullptr, &kAlpha,
                                        &kTransparent);
}

// The same overlay from OpenCV's whole-image primitives, in the fastest form we found: the motion
// image resized (nearest) to the painted rectangle; the mask of its pixels that are not black in
// blue, green and red (inRange finds the black ones, whatever their fourth byte, and bitwise_not
// turns that round; reading the pixels as 32-bit integers, & 0x00FFFFFF and a compare with 0,
// measured no faster); the rectangle mixed with the resized image at 100/255 by addWeighted; the
// mix copied into the rectangle through the mask. Two differences from ours that change nothing
// the program shows: addWeighted rounds the whole sum once where ours rounds each product (the
// channels differ by at most 1), and it mixes the fourth byte too, which ours keeps.
void OpenCvBlend() {
  static const cv::Scalar low(0, 0, 0, 0), high(0, 0, 0, 255);
  BlendWork& w = Blend();
  cv::resize(w.cvMotion, w.resized, w.roi.size(), 0, 0, cv::INTER_NEAREST);
  cv::inRange(w.resized, low, high, w.black);
  cv::bitwise_not(w.black, w.mask);
  cv::Mat target = w.cvCanvas(w.roi);
  cv::addWeighted(target, (255 - kAlpha) / 255.0, w.resized, kAlpha / 255.0, 0, w.blended);
  w.blended.copyTo(target, w.mask);
}

bool IsBlackBGR(const uint8_t* px) {
  return px[0] == 0 && px[1] == 0 && px[2] == 0;
}

// Ours must equal the per-pixel reference: inside the painted rectangle, where the view maps into
// the motion image and its pixel is not black, blue, green and red T[s][a] + T[d][255 - a] and the
// picture's fourth byte; every other pixel unchanged.
bool CheckOursBlend(benchmark::State& state) {
  BlendWork& w = Blend();
  RestoreOurs();
  OursBlend();
  const auto& T = AlphaMulTable;
  const cv::Mat out = AsMat(w.canvas), before = AsMat(Frame());
  uint32_t blended = 0;
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = 0; x < kFrameWidth; ++x) {
      const uint8_t* d = PixelAt(before, x, y);
      uint8_t expected[4] = {d[0], d[1], d[2], d[3]};
      const uint8_t* s =
          w.roi.contains(cv::Point(x, y)) ? MappedPixel(w.view, Images().motion, x, y) : nullptr;
      if (s != nullptr && !IsBlackBGR(s)) {
        for (int c = 0; c < 3; ++c)
          expected[c] = static_cast<uint8_t>(T[s[c]][kAlpha] + T[d[c]][255 - kAlpha]);
        ++blended;
      }
      if (std::memcmp(PixelAt(out, x, y), expected, 4) != 0) {
        state.SkipWithError("our blend differs from the per-pixel reference");
        return false;
      }
    }
  }
  if (blended == 0) {
    state.SkipWithError("the reference blends no pixel: the check would prove nothing");
    return false;
  }
  return true;
}

// OpenCV's result against its own resized image: blue, green and red within 1 of the table blend
// where the resized pixel is not black, unchanged elsewhere.
bool CheckOpenCvBlend(benchmark::State& state) {
  BlendWork& w = Blend();
  RestoreOpenCv();
  OpenCvBlend();
  const auto& T = AlphaMulTable;
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = 0; x < kFrameWidth; ++x) {
      const uint8_t* d = PixelAt(w.cvPicture, x, y);
      const uint8_t* out = PixelAt(w.cvCanvas, x, y);
      const bool inside = w.roi.contains(cv::Point(x, y));
      const uint8_t* s = inside ? PixelAt(w.resized, x - w.roi.x, y - w.roi.y) : nullptr;
      for (int c = 0; c < 3; ++c) {
        const int expected = s != nullptr && !IsBlackBGR(s) ? T[s[c]][kAlpha] + T[d[c]][255 - kAlpha] : d[c];
        if (std::abs(out[c] - expected) > 1) {
          state.SkipWithError("OpenCV's overlay differs from the blend by more than 1");
          return false;
        }
      }
    }
  }
  return true;
}

void BM_BlendOurs(benchmark::State& state, SimdLevel level) {
  SimdLevelGuard scope(level);
  if (!CheckOursBlend(state)) return;
  TimeEachCall(
      state, RestoreOurs, [] { OursBlend(); }, BytesOf(kFrameWidth, kFrameHeight));
}

void BM_BlendOpenCv(benchmark::State& state) {
  if (!CheckOpenCvBlend(state)) return;
  TimeEachCall(
      state, RestoreOpenCv, [] { OpenCvBlend(); }, BytesOf(kFrameWidth, kFrameHeight));
}

// The canvas is the destination: one memcpy of it (the blend itself reads and writes only the
// painted rectangle, about three quarters of it, and reads the motion image).
void BM_BlendMemcpy(benchmark::State& state) {
  BlendWork& w = Blend();
  TimeEachCall(
      state, RestoreOurs,
      [&w] {
        std::memcpy(w.output.Bits(), w.canvas.Bits(), w.canvas.ByteCount());
        benchmark::ClobberMemory();
      },
      BytesOf(kFrameWidth, kFrameHeight));
}

const bool kRegistered = [] {
  for (const FitCase& fit : kFitCases) {
    const FitCase* f = &fit;
    for (const OursVariant& v : kOursVariants) {
      if (v.level == SimdLevel::SSE2) continue;  // no SSE2 form: the scalar row covers it
      const SimdLevel level = v.level;
      RegisterRow(fit.family, v.name, [f, level](benchmark::State& s) { BM_FitOurs(s, *f, level); });
    }
    RegisterRow(fit.family, "opencv", [f](benchmark::State& s) { BM_FitOpenCv(s, *f); });
    RegisterRow(fit.family, "memcpy", [f](benchmark::State& s) { BM_FitMemcpy(s, *f); });
  }
  for (const OursVariant& v : kOursVariants) {
    const SimdLevel level = v.level;
    RegisterRow("BM_Blend", v.name, [level](benchmark::State& s) { BM_BlendOurs(s, level); });
  }
  RegisterRow("BM_Blend", "opencv", BM_BlendOpenCv);
  RegisterRow("BM_Blend", "memcpy", BM_BlendMemcpy);
  return true;
}();

}  // namespace
