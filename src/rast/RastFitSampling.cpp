/*
 * Builds the fitted view and the column sampling that the fitted paints share. FittedView centres
 * the image's box on the canvas. SampleFit clips the paint range against that view, maps each
 * clipped canvas column to an image column and records which of those columns land inside the
 * image.
 */
#include "rast/RastFitSampling.h"

namespace rast_paint {

TRastView FittedView(int32_t imgW, int32_t imgH, int32_t cnvW, int32_t cnvH, int32_t aWidth,
                     int32_t aHeight) {
  const TRastViewControler& views = RastViewControler();
  TRastView view;
  views.InitialView(view);
  // Halves round down: aWidth 101 on a 640-wide canvas gives cx 320 and hw 50, so the box runs
  // from 270 to 370.
  const int32_t hw = aWidth / 2, hh = aHeight / 2;
  const int32_t cx = cnvW / 2, cy = cnvH / 2;
  views.RefreshView1(view, 0, 0, imgW - 1, imgH - 1, cx - hw, cy - hh, cx + hw, cy + hh);
  return view;
}

bool SampleFit(const TRastView& v, int32_t cnvW, int32_t cnvH, int32_t imgW, int32_t imgH,
               std::vector<int32_t>& columns, FitSampling& s) {
  s = FitSampling{};
  s.view = &v;
  s.imageHeight = imgH;
  if (ClipPaintRange(v, cnvW, cnvH, imgW, imgH, nullptr, s.range)) {
    const TRastViewControler& vc = RastViewControler();
    const int32_t n = s.range.maxX - s.range.minX + 1;
    Grow(columns, n);
    int32_t* table = columns.data();
    for (int32_t i = 0; i < n; ++i)
      table[i] = vc.CanvasToRealX(v, s.range.minX + i);
    s.run = AnalyzeColumns(table, n, s.range.minX, imgW);
    s.cols = table;
    // The columns that map into the image do not form one usable run, so the caller falls back to
    // the separate paints.
    if (s.run.hi >= s.run.lo && !s.run.dense) return false;
  }
  if (s.run.hi < s.run.lo) s.range.maxY = s.range.minY - 1;  // no column maps into the image
  return true;
}

}  // namespace rast_paint
