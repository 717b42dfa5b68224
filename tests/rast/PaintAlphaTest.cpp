// Alpha-blended painting: the multiplication table, the blend of one pixel with the worked numbers,
// the assertion failures, every row painter on every worker against a reference blend, and the
// vector blend rows against the scalar one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "PaintPaths.h"
#include "SimdLevels.h"
#include "TestImages.h"
#include "platform/Simd.h"
#include "rast/RastPaint.h"
#include "rast/RastPaintKernels.h"
#include "rast/RastView.h"

namespace {

using testimg::FillRandom;
using testimg::Get32;
using testimg::Set32;
using testimg::Snapshot;

TRastViewControler& VC() {
  return RastViewControler();
}

// Written from the definition, in floating point.
uint8_t T(int i, int j) {
  return static_cast<uint8_t>(std::floor(i * j / 255.0 + 0.5));
}

struct MergeSwitch {
  bool saved = RastPainter().FMerge_View_Transform;
  explicit MergeSwitch(bool on) { RastPainter().FMerge_View_Transform = on; }
  ~MergeSwitch() { RastPainter().FMerge_View_Transform = saved; }
};

// Real rectangle of the picture onto the whole canvas.
TRastView View(int srcW, int srcH, int cnvMaxX, int cnvMaxY) {
  TRastView v;
  VC().InitialView(v);
  VC().RefreshView1(v, 0, 0, srcW - 1, srcH - 1, 0, 0, cnvMaxX, cnvMaxY);
  return v;
}

TEST(PaintAlphaTable, EntriesAreRoundedProductsAndTheVectorFormulaAgrees) {
  for (int i = 0; i < 256; ++i) {
    for (int j = 0; j < 256; ++j) {
      ASSERT_EQ(AlphaMulTable[i][j], T(i, j)) << i << "*" << j;
      // The vector rows' formula: the high half of (p + 128) * 257 in 16-bit lanes.
      const int p = i * j;
      ASSERT_LT(p + 128, 65536);
      ASSERT_EQ(((p + 128) * 257) >> 16, AlphaMulTable[i][j]) << i << "*" << j;
    }
  }
}

TEST(PaintAlphaBlendBGR, WorkedNumbers) {
  struct Case {
    TBGR24 cnv, img;
    uint8_t alpha;
    TBGR24 want;
  };
  const Case cases[] = {
      {{100, 100, 100}, {200, 0, 255}, 100, {139, 61, 161}},
      {{0, 0, 0}, {255, 255, 255}, 128, {128, 128, 128}},
      {{9, 99, 199}, {200, 0, 255}, 0, {9, 99, 199}},
      {{9, 99, 199}, {200, 0, 255}, 255, {200, 0, 255}},
  };
  const TBGR24 black{0, 0, 0};
  for (const Case& c : cases) {
    TBGR24 p24 = c.cnv;
    BlendBGR(p24, c.img, c.alpha);
    EXPECT_EQ(std::memcmp(&p24, &c.want, 3), 0);
    TBGR32 p32{c.cnv.B, c.cnv.G, c.cnv.R, 42};
    const uint32_t img32 = c.img.B | c.img.G << 8 | c.img.R << 16 | 0x17000000u;
    BlendBGR(p32, img32, c.alpha, black);
    const TBGR32 want32{c.want.B, c.want.G, c.want.R, 42};  // the fourth canvas byte never changes
    EXPECT_EQ(std::memcmp(&p32, &want32, 4), 0);
  }
  // The transparent colour: all three bytes must match; a fourth image byte does not count.
  TBGR24 p{100, 100, 100};
  BlendBGR(p, TBGR24{0, 0, 0}, 200, black);
  EXPECT_EQ(p.B + p.G + p.R, 300);
  BlendBGR(p, TBGR24{0, 0, 1}, 200, black);
  EXPECT_EQ(p.R, T(1, 200) + T(100, 55));
  TBGR32 q{100, 100, 100, 7};
  BlendBGR(q, 0xFF000000u, 200, black);
  EXPECT_EQ(q.rgbBlue + q.rgbGreen + q.rgbRed + q.rgbReserved, 307);
}

// --- through a paint ------------------------------------------------------------------------------------

TEST(PaintAlphaPaint, OpaqueCopiesTransparencyAndRefusals) {
  const TRastView v = View(4, 3, 3, 2);  // 1:1
  TBitmap img(4, 3);
  FillRandom(img, 1);
  Set32(img, 1, 1, 0x55000000);  // black with some alpha: the transparent colour
  Set32(img, 2, 1, 0x55010000);  // red 1: not transparent
  TBitmap base(4, 3);
  FillRandom(base, 2);
  const TBGR24 black{0, 0, 0};
  const uint8_t alpha = 100;

  {  // No alpha value, no alpha bitmap, no transparent colour: all four bytes copied.
    TBitmap cnv = base;
    RastPainter().PaintTBitmap_AlphaBlend(nullptr, v, &cnv, &img, nullptr, nullptr, nullptr);
    EXPECT_EQ(Snapshot(cnv), Snapshot(img));
  }
  {  // No alpha value but a transparent colour: opaque blue, green, red; the canvas keeps its fourth
     // byte and the transparent pixel.
    TBitmap cnv = base;
    RastPainter().PaintTBitmap_AlphaBlend(nullptr, v, &cnv, &img, nullptr, nullptr, &black);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 4; ++x) {
        const uint32_t want = (x == 1 && y == 1)
                                  ? Get32(base, x, y)
                                  : ((Get32(img, x, y) & 0xFFFFFF) | (Get32(base, x, y) & 0xFF000000));
        EXPECT_EQ(Get32(cnv, x, y), want) << x << "," << y;
      }
    }
  }
  {  // The worked blend on the application's path, whatever the image's own alpha byte.
    TBitmap cnv(4, 3), one(4, 3);
    cnv.Clear(0x2A646464);
    one.Clear(0x01FF00C8);  // blue 200, green 0, red 255, alpha 1
    Set32(one, 3, 2, 0xEE000000);
    RastPainter().PaintTBitmap_AlphaBlend(nullptr, v, &cnv, &one, nullptr, &alpha, &black);
    EXPECT_EQ(Get32(cnv, 0, 0), 0x2AA13D8Bu);  // (139, 61, 161), fourth byte kept
    EXPECT_EQ(Get32(cnv, 3, 2), 0x2A646464u);
  }
  // Refused pairs paint nothing: a 3-byte image on a 4-byte canvas, a 16-bit canvas, an alpha
  // bitmap of another size or format.
  TBitmap img24(4, 3, TPixelFormat::BGR), cnv16(4, 3, TPixelFormat::BGR_565), narrow(3, 3),
      wrongFormat(4, 3, TPixelFormat::A);
  FillRandom(img24, 3);
  FillRandom(cnv16, 4);
  TBitmap cnv = base;
  const auto before16 = Snapshot(cnv16);
  RastPainter().PaintTBitmap_AlphaBlend(nullptr, v, &cnv, &img24, nullptr, &alpha, nullptr);
  RastPainter().PaintTBitmap_AlphaBlend(nullptr, v, &cnv, &img24, nullptr, nullptr, nullptr);
  RastPainter().PaintTBitmap_AlphaBlend(nullptr, v, &cnv16, &img, nullptr, &alpha, &black);
  RastPainter().PaintTBitmap_AlphaBlend(nullptr, v, &cnv, &img, &narrow, &alpha, nullptr);
  RastPainter().PaintTBitmap_AlphaBlend(nullptr, v, &cnv, &img, &wrongFormat, &alpha, nullptr);
  EXPECT_EQ(Snapshot(cnv), Snapshot(base));
  EXPECT_EQ(Snapshot(cnv16), before16);
  EXPECT_EQ(cnv.MapCount() + img.MapCount() + narrow.MapCount() + cnv16.MapCount(), 0);
}

TEST(PaintAlphaPaint, AssertionFailuresComeFirstAndUnmapEverything) {
  const TRastView v = View(8, 8, 7, 7);
  TBitmap cnv(8, 8), img(8, 8), narrow(7, 8);
  FillRandom(cnv, 5);
  const auto before = Snapshot(cnv);
  const uint8_t alpha = 100;
  auto message = [&](auto&& call) -> std::string {
    try {
      call();
    } catch (const ERastAssertion& e) {
      EXPECT_STREQ(ERastAssertion::Unit(), "RastPaint");
      return e.what();
    }
    return "no assertion";
  };
  // Alpha bitmap one pixel narrower: the bitmap entry point ignores it, the memory one raises.
  RastPainter().PaintTBitmap_AlphaBlend(nullptr, v, &cnv, &img, &narrow, &alpha, nullptr);
  EXPECT_EQ(message([&] {
              RastPainter().PaintScan0_AlphaBlend(nullptr, v, cnv.Bits(), cnv.Pitch(), 8, 8, img.Bits(),
                                                  img.Pitch(), 8, 8, narrow.Bits(), narrow.Pitch(), 7, 8,
                                                  &alpha, nullptr, 4, 4, 4, false, false, nullptr);
            }),
            "Alpha Bitmap and Image Bimtap must be same size");
  // Tested in order: the size check wins over an image that is too wide.
  EXPECT_EQ(message([&] {
              RastPainter().PaintScan0_AlphaBlend(nullptr, v, cnv.Bits(), cnv.Pitch(), 8, 8, img.Bits(),
                                                  img.Pitch(), 5000001, 8, narrow.Bits(), narrow.Pitch(), 7,
                                                  8, &alpha, nullptr, 4, 4, 4, false, false, nullptr);
            }),
            "Alpha Bitmap and Image Bimtap must be same size");
  EXPECT_EQ(message([&] {
              RastPainter().PaintScan0_AlphaBlend(nullptr, v, cnv.Bits(), cnv.Pitch(), 8, 8, img.Bits(),
                                                  img.Pitch(), 8, 8, nullptr, 0, 5000001, 0, &alpha, nullptr,
                                                  4, 4, 4, false, false, nullptr);
            }),
            "5000000 (AlphaWidth-1) must <= 4999999 )High(TConstBGR24s))");
  EXPECT_EQ(Snapshot(cnv), before);
  // 5,000,000 pixels are accepted and painted (1-bit images onto a 3-byte canvas keep this small);
  // one more raises through the bitmap entry point, which unmaps all and paints nothing.
  TBitmap cnv24(8, 8, TPixelFormat::BGR), wideL(5000000, 2, TPixelFormat::L),
      wider(5000001, 2, TPixelFormat::L);
  FillRandom(cnv24, 6);
  const auto before24 = Snapshot(cnv24);
  EXPECT_EQ(message([&] {
              RastPainter().PaintTBitmap_AlphaBlend(nullptr, v, &cnv24, &wideL, nullptr, &alpha, nullptr);
            }),
            "no assertion");
  EXPECT_NE(Snapshot(cnv24), before24);
  const auto painted = Snapshot(cnv24);
  EXPECT_EQ(message([&] {
              RastPainter().PaintTBitmap_AlphaBlend(nullptr, v, &cnv24, &wider, nullptr, &alpha, nullptr);
            }),
            "5000000 (ImageWidth-1) must <= 4999999 (High(TConstBGR24s))");
  EXPECT_EQ(cnv24.MapCount() + wider.MapCount(), 0);
  EXPECT_EQ(Snapshot(cnv24), painted);
  // A missing canvas scan0 ends the call before the worker's checks.
  EXPECT_NO_THROW(RastPainter().PaintScan0_AlphaBlend(nullptr, v, nullptr, 0, 8, 8, img.Bits(), img.Pitch(),
                                                      8, 8, narrow.Bits(), narrow.Pitch(), 7, 8, &alpha,
                                                      nullptr, 4, 4, 4, false, false, nullptr));
}

// --- every row painter on every worker --------------------------------------------------------------------

// Which image pixel each canvas pixel shows (-1 for none), read from the copy painter, whose mapping
// the painter tests check against the view controller.
std::vector<int> MappingOf(const TImageTransform* t, const TRastView& v, int cnvW, int cnvH, int imgW,
                           int imgH) {
  TBitmap coord(imgW, imgH), map(cnvW, cnvH);
  for (int y = 0; y < imgH; ++y) {
    for (int x = 0; x < imgW; ++x)
      Set32(coord, x, y, static_cast<uint32_t>(y * imgW + x + 1));
  }
  RastPainter().PaintTBitmap(t, v, &map, &coord);
  std::vector<int> out(static_cast<size_t>(cnvW) * cnvH);
  for (int y = 0; y < cnvH; ++y) {
    for (int x = 0; x < cnvW; ++x)
      out[y * cnvW + x] = static_cast<int>(Get32(map, x, y)) - 1;
  }
  return out;
}

struct BlendInputs {
  const TBitmap* img;
  const TBitmap* alphaBmp;  // nil for none
  const uint8_t* alpha;     // nil for none
  const TBGR24* trans;      // nil for none
  bool scaled;              // the scaled worker (4-byte pairs ignore the image alpha there)
};

// The blend as the row painter table states it, applied where the mapping shows an image pixel.
void ReferenceBlend(const BlendInputs& in, const std::vector<int>& map, TBitmap& cnv) {
  const TBitmap& img = *in.img;
  const TPixelFormat pf = img.PixelFormat();
  const int cb = PixelFormatStorageBytes(cnv.PixelFormat()), ib = PixelFormatStorageBytes(pf);
  const bool narrow = pf == TPixelFormat::L || pf == TPixelFormat::A;
  const bool mix = in.alpha != nullptr || in.alphaBmp != nullptr || in.trans != nullptr || narrow;
  const int a0 = in.alpha != nullptr ? *in.alpha : 255;
  for (int y = 0; y < cnv.Height(); ++y) {
    for (int x = 0; x < cnv.Width(); ++x) {
      const int m = map[y * cnv.Width() + x];
      if (m < 0) continue;
      const int sx = m % img.Width(), sy = m / img.Width();
      uint8_t* d = cnv.ScanLine(y) + x * cb;
      const uint8_t* p = img.ScanLine(sy) + sx * ib;
      if (!mix) {
        if (cb <= ib) std::memcpy(d, p, cb);
        continue;
      }
      uint8_t s[3];
      if (pf == TPixelFormat::L) {
        std::memset(s, ((img.ScanLine(sy)[sx / 8] >> (7 - sx % 8)) & 1) ? 0 : 255, 3);
      } else if (pf == TPixelFormat::A) {
        std::memset(s, p[0], 3);  // the grey ramp
      } else {
        std::memcpy(s, p, 3);
      }
      const int bmpA =
          in.alphaBmp ? in.alphaBmp->ScanLine(sy)[sx * PixelFormatStorageBytes(in.alphaBmp->PixelFormat())]
                      : -1;
      int a;
      if (pf == TPixelFormat::BGRA) {
        const int t = bmpA >= 0 ? T(bmpA, p[3]) : (cb == 4 && in.scaled ? 255 : p[3]);
        a = T(a0, t);
      } else if (cb == 3) {
        a = bmpA >= 0 ? bmpA : a0;
      } else {
        continue;  // a 4-byte canvas takes only 4-byte images
      }
      if (in.trans && s[0] == in.trans->B && s[1] == in.trans->G && s[2] == in.trans->R) continue;
      for (int c = 0; c < 3; ++c)
        d[c] = static_cast<uint8_t>(T(s[c], a) + T(d[c], 255 - a));
    }
  }
}

struct Scene {
  TRastView view;
  TImageTransform transform;
  bool hasTransform;
};

Scene RandomScene(std::mt19937& rng, int imgW, int imgH, int cnvW, int cnvH) {
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Scene s;
  VC().InitialView(s.view);
  VC().RefreshView1(s.view, uni(-imgW / 2, imgW / 2), uni(-imgH / 2, imgH / 2),
                    uni(imgW / 2, imgW + imgW / 2), uni(imgH / 2, imgH + imgH / 2), uni(-cnvW / 2, cnvW / 3),
                    uni(-cnvH / 2, cnvH / 3), uni(cnvW / 2, cnvW + cnvW / 2), uni(cnvH / 2, cnvH + cnvH / 2));
  const int kind = uni(0, 3);  // scaled, view rotated, transformed, both
  s.view.ViewDegree = (kind & 1) ? static_cast<float>(uni(-300, 300)) + 0.5f : 0.0f;
  s.view.ViewMirrorX = (kind & 1) && uni(0, 1) == 1;
  s.hasTransform = (kind & 2) != 0;
  VC().InitialTransform(s.transform);
  if (s.hasTransform) {
    VC().SetTransform1(s.transform, uni(5, 20) / 10.0, uni(5, 20) / 10.0, uni(-180, 180), uni(0, 1) == 1,
                       uni(-5, 5), uni(-5, 5), uni(0, imgW), uni(0, imgH));
  }
  return s;
}

TEST(PaintAlphaWorkers, EveryRowPainterOnEveryWorkerMatchesTheReference) {
  MergeSwitch noMerge(false);  // reach the transformed workers
  const TPixelFormat canvases[] = {TPixelFormat::BGR, TPixelFormat::BGRA};
  const TPixelFormat images[] = {TPixelFormat::L, TPixelFormat::A, TPixelFormat::BGR, TPixelFormat::BGRA};
  const TPixelFormat alphas[] = {TPixelFormat::None, TPixelFormat::BGR, TPixelFormat::BGRA};
  const TBGR24 black{0, 0, 0};
  std::mt19937 rng(99);
  int blended = 0;
  for (const TPixelFormat cf : canvases) {
    for (const TPixelFormat pf : images) {
      for (const TPixelFormat af : alphas) {
        for (int variant = 0; variant < 4; ++variant) {
          const bool withTrans = variant & 1;
          const bool withAlpha = variant & 2;
          const uint8_t alphaValue = static_cast<uint8_t>(rng());
          for (int scene = 0; scene < 4; ++scene) {
            const int imgW = std::uniform_int_distribution<int>(3, 30)(rng);
            const int imgH = std::uniform_int_distribution<int>(3, 30)(rng);
            const int cnvW = std::uniform_int_distribution<int>(3, 40)(rng);
            const int cnvH = std::uniform_int_distribution<int>(3, 40)(rng);
            const Scene s = RandomScene(rng, imgW, imgH, cnvW, cnvH);
            const TImageTransform* t = s.hasTransform ? &s.transform : nullptr;
            TBitmap img(imgW, imgH, pf), cnv(cnvW, cnvH, cf);
            FillRandom(img, rng());
            FillRandom(cnv, rng());
            // Plant some pixels of the transparent colour.
            for (int y = 0; y < imgH; ++y) {
              for (int x = y % 3; x < imgW; x += 3) {
                if (pf != TPixelFormat::L)
                  std::memset(img.ScanLine(y) + x * PixelFormatStorageBytes(pf), 0, 3);
              }
            }
            TBitmap alphaBmp(imgW, imgH, af == TPixelFormat::None ? TPixelFormat::BGRA : af);
            FillRandom(alphaBmp, rng());
            const BlendInputs in{
                &img, af == TPixelFormat::None ? nullptr : &alphaBmp, withAlpha ? &alphaValue : nullptr,
                withTrans ? &black : nullptr,
                !s.view.ViewDegree && !s.view.ViewMirrorX && !(t && VC().HasTransformData(*t))};
            TBitmap expected = cnv;
            ReferenceBlend(in, MappingOf(t, s.view, cnvW, cnvH, imgW, imgH), expected);
            blended += Snapshot(expected) != Snapshot(cnv);
            RastPainter().PaintTBitmap_AlphaBlend(t, s.view, &cnv, &img, const_cast<TBitmap*>(in.alphaBmp),
                                                  in.alpha, in.trans);
            ASSERT_EQ(Snapshot(cnv), Snapshot(expected))
                << "canvas " << int(cf) << " image " << int(pf) << " alpha bitmap " << int(af) << " variant "
                << variant << " degree " << s.view.ViewDegree << " transform " << s.hasTransform;
          }
        }
      }
    }
  }
  EXPECT_GT(blended, 200);
}

// --- the application's path at every SIMD level
// -------------------------------------------------------------

TEST(PaintAlphaSimd, BlendRowsMatchScalarForEveryByteAndAlpha) {
  // 256 pixels whose image and canvas channels each run through every byte value, so every alpha
  // meets every image and every canvas value; pixel 5 has the transparent colour.
  std::mt19937 rng(11);
  std::vector<uint8_t> src(4 * 256), base(4 * 256);
  for (int i = 0; i < 256; ++i) {
    const uint8_t s4[4] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), uint8_t(rng())};
    const uint8_t d4[4] = {uint8_t(i * 31), uint8_t(i), uint8_t(255 - i), uint8_t(rng())};
    std::memcpy(&src[4 * i], s4, 4);
    std::memcpy(&base[4 * i], d4, 4);
  }
  const TBGR24 trans{5, 250, 35};
  std::vector<int32_t> cols(256);
  for (auto& c : cols)
    c = static_cast<int32_t>(rng() % 256);
  // Each level's table, called directly: the scalar one is the reference.
  const qx::PaintKernels* tables[] = {&qx::scalar::kPaintKernels, &qx::sse2::kPaintKernels,
                                      &qx::avx2::kPaintKernels};
  int checked = 0;
  ForEachSimdLevel([&](SimdLevel level) {
    if (level == SimdLevel::Scalar) return;
    const qx::PaintKernels& k = *tables[static_cast<int>(level)];
    for (int alpha = 0; alpha < 256; ++alpha) {
      for (const int n : {0, 1, 3, 4, 7, 9, 17, 256}) {
        for (const bool gather : {false, true}) {
          for (const TBGR24* t : {static_cast<const TBGR24*>(nullptr), &trans}) {
            std::vector<uint8_t> want = base;
            qx::scalar::BlendRow32(want.data(), src.data(), gather ? cols.data() : nullptr, n, 256,
                                   static_cast<uint8_t>(alpha), t);
            std::vector<uint8_t> got = base;
            k.blendRow32(got.data(), src.data(), gather ? cols.data() : nullptr, n, 256,
                         static_cast<uint8_t>(alpha), t);
            ASSERT_EQ(got, want) << SimdLevelName(level) << " alpha " << alpha << " n " << n << " gather "
                                 << gather;
          }
        }
      }
    }
    ++checked;
  });
  EXPECT_EQ(checked, static_cast<int>(DetectedSimdLevel()));
}

TEST(PaintAlphaSimd, ApplicationPathMatchesTheReferenceAtEveryLevel) {
  const TBGR24 black{0, 0, 0};
  for (const int w : {1, 2, 3, 15, 157}) {
    for (const int cw : {w, 2 * w + 1, std::max(2, w / 2), 161}) {  // scale 1, enlarged, shrunk
      const int h = 5, ch = 7;
      TBitmap img(w, h), base(cw, ch);
      FillRandom(img, w);
      FillRandom(base, cw);
      for (int x = 0; x < w; x += 2)
        Set32(img, x, x % h, 0x80000000u);
      TRastView v;
      VC().InitialView(v);
      // The fit of a box centred on the canvas, as the application asks for it.
      VC().RefreshView1(v, 0, 0, w - 1, h - 1, cw / 2 - cw / 2, ch / 2 - ch / 2, cw / 2 + cw / 2,
                        ch / 2 + ch / 2);
      if (cw == w) VC().RefreshView1(v, 0, 0, w - 1, h - 1, 0, 0, cw - 1, ch - 1);
      for (const uint8_t alpha : {uint8_t{0}, uint8_t{100}, uint8_t{128}, uint8_t{254}}) {
        TBitmap expected = base;
        ReferenceBlend({&img, nullptr, &alpha, &black, true}, MappingOf(nullptr, v, cw, ch, w, h), expected);
        ForEachPaintPath([&](const PaintPath& path) {
          TBitmap cnv = base;
          RastPainter().PaintTBitmap_AlphaBlend(nullptr, v, &cnv, &img, nullptr, &alpha, &black);
          ASSERT_EQ(Snapshot(cnv), Snapshot(expected))
              << w << "->" << cw << " alpha " << int(alpha) << " " << path.Name();
        });
      }
    }
  }
}

}  // namespace
