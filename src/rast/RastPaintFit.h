// The fitted paint: the whole of an image scaled, keeping its aspect ratio, into a box centred on a
// canvas, either opaque over a canvas cleared to one colour or blended over what the canvas holds.
// It is how the program shows every camera frame and every motion image, and how it reduces a frame
// into a motion bitmap.
#pragma once

#include <cstdint>

#include "platform/AlphaColor.h"
#include "platform/Bitmap.h"

// Maps the whole of ImgBmp into an aWidth x aHeight box centred on CnvBmp (the view of
// InitialView + RefreshView1 with the box (cx - aWidth div 2, cy - aHeight div 2)-(cx + aWidth div 2,
// cy + aHeight div 2), cx and cy the canvas's centre). With aAlpha 255 the canvas is cleared to
// aColor and the picture painted opaque over it; otherwise the picture is blended over the canvas
// with opacity aAlpha, leaving out its pixels whose blue, green and red are aColor's.
void PaintFitTBitmap(TBitmap& ImgBmp, TBitmap& CnvBmp, int32_t aWidth, int32_t aHeight, uint8_t aAlpha,
                     TAlphaColor aColor);

// PaintFitTBitmap(ImgBmp, CnvBmp, aWidth, aHeight, 255, aColor) followed by
// PaintFitTBitmap(OverBmp, CnvBmp, aWidth, aHeight, aAlpha, aColor), with the same result byte for
// byte: the picture shown and the overlay (the motion image) blended over it. When the two images
// have one size and aAlpha is not 255, the canvas is written once (PaintTBitmapOnColorBlended).
void PaintFitTBitmapBlended(TBitmap& ImgBmp, TBitmap& OverBmp, TBitmap& CnvBmp, int32_t aWidth,
                            int32_t aHeight, uint8_t aAlpha, TAlphaColor aColor);
