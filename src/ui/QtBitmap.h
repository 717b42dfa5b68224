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
// The same pixels seen as an opaque picture (Format_RGB32 / Format_RGBX8888): the fourth byte is
// ignored. What the program shows is a picture, but its pipeline leaves other values than 255 in
// that byte (the marker colour of changed pixels, for one); drawn with it, they would be blended
// with the background and appear dark instead of in their colour. Drawing opaque is also cheaper.
QImage WrapAsOpaqueQImage(const TBitmap& bmp);

// A BGRA bitmap holding a copy of the image (converted to ARGB32 first when needed).
TBitmap BitmapFromQImage(const QImage& image);
// Copies an image into an existing bitmap, resizing it to the image and making it BGRA.
void AssignQImage(TBitmap& bmp, const QImage& image);
