// One camera frame as its source delivered it: 32-bit BGRA pixels in a bitmap, or 8-bit YUV planes in
// memory the source keeps alive for as long as the frame refers to it. Whoever reads the frame asks
// for what it uses: the pixels a fit samples (PaintFit), or the whole frame (ToBitmap) when it is
// shown pixel for pixel. A YUV frame is converted only there, and only as far as asked.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/AlphaColor.h"
#include "platform/Bitmap.h"
#include "rast/RastYuv.h"

// What the reader of the next frame will do with it, so that a source able to decode at several
// scales (a JPEG) decodes the smallest picture that still covers the use.
struct TFrameNeed {
  // The frame is fitted (aspect kept) into a box of this size; 0 x 0: the whole frame is used at its
  // full size.
  int32_t BoxWidth = 0;
  int32_t BoxHeight = 0;
  bool Whole() const { return BoxWidth <= 0 || BoxHeight <= 0; }
  bool operator==(const TFrameNeed&) const = default;
};

class TCameraFrame {
 public:
  TCameraFrame() = default;
  // A frame over a bitmap someone else owns (it must outlive the frame's use).
  explicit TCameraFrame(TBitmap& borrowed) : bmp_(&borrowed) {}
  TCameraFrame(const TCameraFrame&) = delete;
  TCameraFrame& operator=(const TCameraFrame&) = delete;

  // The frame becomes a BGRA frame; returns the bitmap to fill (the frame's own, its buffer kept from
  // earlier frames, unless the frame borrows one). Drops any YUV view and its keeper.
  TBitmap& SetBitmap() {
    Clear();
    return *bmp_;
  }
  // The frame becomes a YUV frame over `image`; `keeper` holds the memory the view points into and
  // is released when the frame is replaced or cleared.
  void SetYuv(const TYuvImage& image, std::shared_ptr<const void> keeper);
  void Clear() {
    yuv_ = false;
    image_ = TYuvImage{};
    keeper_.reset();
    ArrivalNs = 0;
  }

  bool IsYuv() const { return yuv_; }
  bool Empty() const { return Width() <= 0 || Height() <= 0; }
  int32_t Width() const { return yuv_ ? image_.Width : bmp_->Width(); }
  int32_t Height() const { return yuv_ ? image_.Height : bmp_->Height(); }
  const TBitmap& Bitmap() const { return *bmp_; }
  const TYuvImage& Yuv() const { return image_; }

  // The whole frame as BGRA in bmp. False when the frame is empty or cannot be read.
  bool ToBitmap(TBitmap& bmp) const;
  // Byte for byte what ToBitmap(tmp) and PaintFitTBitmap(tmp, cnv, w, h, 255, color) leave in cnv.
  void PaintFit(TBitmap& cnv, int32_t aWidth, int32_t aHeight, TAlphaColor aColor);

  // When the frame's pixels arrived, in steady-clock nanoseconds (0: not known): the latency from a
  // frame's arrival to its count is measured from here.
  int64_t ArrivalNs = 0;

 private:
  TBitmap own_;
  TBitmap* bmp_ = &own_;
  bool yuv_ = false;
  TYuvImage image_;
  std::shared_ptr<const void> keeper_;
};

// The smallest scale num/8 (num 1..8) at which a width x height picture still covers `need`: the
// fitted box is no larger than the scaled picture. 8 (full size) for a whole-frame need.
int32_t CoveringEighths(int32_t width, int32_t height, const TFrameNeed& need);
