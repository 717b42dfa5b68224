// Which image pixel each canvas pixel of a fitted paint shows. The one-pass fitted paint
// (RastPaintFit.cpp) and the YUV frame reader (RastYuv.cpp), which converts only the frame pixels a
// fit shows, both take their samples from here, so the pixels they pick cannot differ. For the
// baseline units only, like the engine header it builds on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rast/RastPaintEngine.h"
#include "rast/RastPaintKernels.h"
#include "rast/RastView.h"

namespace rast_paint {

// The view of the fitted paints: the whole imgW x imgH image in an aWidth x aHeight box centred on a
// cnvW x cnvH canvas (InitialView + RefreshView1 with the box (cx - aWidth div 2, cy - aHeight div 2)
// - (cx + aWidth div 2, cy + aHeight div 2), cx and cy the canvas's centre).
TRastView FittedView(int32_t imgW, int32_t imgH, int32_t cnvW, int32_t cnvH, int32_t aWidth, int32_t aHeight);

// The scaled walker's mapping of an unturned view over a whole canvas: canvas column x of
// [run.lo, run.hi] shows image column cols[x - range.minX], canvas row y image row ImageRow(y); every
// other canvas pixel shows the background alone.
struct FitSampling {
  Range range;
  ColumnRun run;
  const int32_t* cols = nullptr;  // points into the caller's column table
  const TRastView* view = nullptr;
  int32_t imageHeight = 0;

  // The image row canvas row y shows, or -1 when the row shows no image pixel.
  int32_t ImageRow(int32_t y) const {
    if (y < range.minY || y > range.maxY) return -1;
    const int32_t sy = RastViewControler().CanvasToRealY(*view, y);
    return sy >= 0 && sy < imageHeight ? sy : -1;
  }

  // Writes each row of a 4-byte canvas once: the background where the row shows no image pixel, a
  // copy of the row above where it shows the same image row (an enlarged picture), and otherwise the
  // background on both sides of paint(dst, sy), which writes the run's pixels from image row sy
  // starting at dst (canvas column run.lo).
  template <class PaintRun>
  void WriteRows(const qx::PaintKernels& k, const Canvas& cnv, uint32_t background, PaintRun paint) const {
    const size_t rowBytes = 4 * static_cast<size_t>(cnv.width);
    int32_t lastSy = -1;
    const uint8_t* lastRow = nullptr;
    for (int32_t y = 0; y < cnv.height; ++y) {
      uint8_t* row = cnv.Row(y);
      const int32_t sy = ImageRow(y);
      if (sy < 0) {
        k.fill32(row, cnv.width, background);
        continue;
      }
      if (sy == lastSy) {
        std::memcpy(row, lastRow, rowBytes);
        lastRow = row;
        continue;
      }
      k.fill32(row, run.lo, background);
      paint(row + 4 * static_cast<ptrdiff_t>(run.lo), sy);
      k.fill32(row + 4 * static_cast<ptrdiff_t>(run.hi + 1), cnv.width - 1 - run.hi, background);
      lastSy = sy;
      lastRow = row;
    }
  }
};

// Fills s for view v (which must outlive s) over a cnvW x cnvH canvas and an imgW x imgH image,
// building the column table in `columns`. False when a column inside the run maps outside the image:
// a mapping the one-pass forms leave to the separate paints (no view of the controller makes one,
// the mapping being monotonic).
bool SampleFit(const TRastView& v, int32_t cnvW, int32_t cnvH, int32_t imgW, int32_t imgH,
               std::vector<int32_t>& columns, FitSampling& s);

}  // namespace rast_paint
