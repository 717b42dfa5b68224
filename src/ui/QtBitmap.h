// The seam between our TBitmap and Qt's images. A 32-bit BGRA TBitmap has the byte layout of
// QImage::Format_ARGB32 on little-endian machines, so it can be shown without copying.
#pragma once

#include <QImage>

#include "platform/Bitmap.h"

// A QImage over the bitmap's own pixels (no copy). Valid while the bitmap is neither resized nor
// destroyed. Null for an empty bitmap or a format other than BGRA/RGBA (RGBA is shown as
// Format_RGBA8888).
QImage WrapAsQImage(TBitmap& bmp);
QImage WrapAsQImage(const TBitmap& bmp);

// A BGRA bitmap holding a copy of the image (converted to ARGB32 first when needed).
TBitmap BitmapFromQImage(const QImage& image);
// Copies an image into an existing bitmap, resizing it to the image and making it BGRA.
void AssignQImage(TBitmap& bmp, const QImage& image);
