/*
 * Implements the camera frame's YUV view, its conversion to a bitmap and its fitted paint, and
 * chooses a decode scale that still covers a fitted box.
 */
#include "rast/RastFrame.h"

#include <utility>

#include "rast/RastPaintFit.h"

void TCameraFrame::SetYuv(const TYuvImage& image, std::shared_ptr<const void> keeper) {
  yuv_ = true;
  image_ = image;
  keeper_ = std::move(keeper);
}

bool TCameraFrame::ToBitmap(TBitmap& bmp) const {
  if (Empty()) return false;
  if (yuv_) return YuvToBitmap(image_, bmp);
  bmp.Assign(*bmp_);
  return true;
}

void TCameraFrame::PaintFit(TBitmap& cnv, int32_t aWidth, int32_t aHeight, TAlphaColor aColor) {
  if (!yuv_) {
    PaintFitTBitmap(*bmp_, cnv, aWidth, aHeight, 255, aColor);
    return;
  }
  if (PaintFitYuv(image_, cnv, aWidth, aHeight, aColor)) return;
  // A view that cannot be read converts to nothing: the fit of an empty picture, the colour alone.
  TBitmap none;
  PaintFitTBitmap(none, cnv, aWidth, aHeight, 255, aColor);
}

int32_t CoveringEighths(int32_t width, int32_t height, const TFrameNeed& need) {
  if (need.Whole()) return 8;
  // A 640x480 picture for a 200x150 box gives 3: at num 2, 1280 < 1600 and 960 < 1200; at num 3,
  // 1920 >= 1600. One covered side is enough.
  for (int32_t num = 1; num < 8; ++num) {
    // The products are widened to 64 bits so that large sizes times 8 cannot overflow.
    if (int64_t{width} * num >= int64_t{8} * need.BoxWidth ||
        int64_t{height} * num >= int64_t{8} * need.BoxHeight)
      return num;
  }
  return 8;
}
