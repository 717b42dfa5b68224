/*
 * Converts between TBitmap and QImage. The wrap functions build QImages that read the bitmap's own
 * buffer, using its pitch as the line stride. AssignQImage and BitmapFromQImage copy an image row
 * by row into a BGRA bitmap.
 */
#include "ui/QtBitmap.h"

#include <cstring>

namespace {

// Only BGRA and RGBA have a Qt counterpart. Any other format maps to Format_Invalid, which each
// wrapper turns into a null image.
QImage::Format QtFormatOf(TPixelFormat pf) {
  switch (pf) {
    case TPixelFormat::BGRA:
      return QImage::Format_ARGB32;
    case TPixelFormat::RGBA:
      return QImage::Format_RGBA8888;
    default:
      return QImage::Format_Invalid;
  }
}

}  // namespace

QImage WrapAsQImage(TBitmap& bmp) {
  const QImage::Format f = QtFormatOf(bmp.PixelFormat());
  if (bmp.IsEmpty() || f == QImage::Format_Invalid) return {};
  return QImage(bmp.Bits(), bmp.Width(), bmp.Height(), bmp.Pitch(), f);
}

QImage WrapAsQImage(const TBitmap& bmp) {
  const QImage::Format f = QtFormatOf(bmp.PixelFormat());
  if (bmp.IsEmpty() || f == QImage::Format_Invalid) return {};
  // The const constructor never writes into the buffer and detaches on modification.
  return QImage(bmp.Bits(), bmp.Width(), bmp.Height(), bmp.Pitch(), f);
}

QImage WrapAsOpaqueQImage(const TBitmap& bmp) {
  QImage::Format f = QImage::Format_Invalid;
  if (bmp.PixelFormat() == TPixelFormat::BGRA) f = QImage::Format_RGB32;
  if (bmp.PixelFormat() == TPixelFormat::RGBA) f = QImage::Format_RGBX8888;
  if (bmp.IsEmpty() || f == QImage::Format_Invalid) return {};
  return QImage(bmp.Bits(), bmp.Width(), bmp.Height(), bmp.Pitch(), f);
}

void AssignQImage(TBitmap& bmp, const QImage& image) {
  // Converting to ARGB32 first gives four bytes per pixel in the layout the BGRA bitmap uses, so
  // each row copies as width*4 bytes. Only those bytes are copied per line, so neither the image's
  // nor the bitmap's line padding is touched.
  const QImage src =
      image.format() == QImage::Format_ARGB32 ? image : image.convertToFormat(QImage::Format_ARGB32);
  if (bmp.PixelFormat() != TPixelFormat::BGRA) bmp.SetPixelFormat(TPixelFormat::BGRA);
  bmp.SetSize(src.width(), src.height());
  const size_t rowBytes = static_cast<size_t>(src.width()) * 4;
  for (int y = 0; y < src.height(); ++y)
    std::memcpy(bmp.ScanLine(y), src.constScanLine(y), rowBytes);
}

TBitmap BitmapFromQImage(const QImage& image) {
  TBitmap bmp;
  AssignQImage(bmp, image);
  return bmp;
}
