// 8-bit YUV frames as cameras and decoders deliver them, read without converting more than is used.
// A TYuvImage is a view of planes someone else owns. YuvToBitmap converts the whole frame to our
// BGRA (libyuv's SIMD converters, one definition of the colours for every layout); PaintFitYuv does
// what YuvToBitmap followed by PaintFitTBitmap(frame, canvas, w, h, 255, color) does, byte for byte,
// but converts only the frame pixels the fit samples.
#pragma once

#include <cstdint>

#include "platform/AlphaColor.h"
#include "platform/Bitmap.h"

enum class TYuvPacking : uint8_t {
  Planar,        // Y, U and V planes (I420, YV12 with U and V swapped, I422, I444)
  SemiPlanarUV,  // a Y plane and one plane of U,V pairs (NV12)
  SemiPlanarVU,  // a Y plane and one plane of V,U pairs (NV21)
  PackedYUYV,    // one plane of Y0 U Y1 V macropixels (YUY2)
  PackedUYVY,    // one plane of U Y0 V Y1 macropixels
  Gray,          // luma only (Y8)
};

enum class TYuvColorSpace : uint8_t { BT601, BT709, BT2020 };

struct TYuvImage {
  int32_t Width = 0;  // the pixels the frame shows
  int32_t Height = 0;
  TYuvPacking Packing = TYuvPacking::Planar;
  // Planar only: chroma subsampling as shifts (1,1: 4:2:0; 1,0: 4:2:2; 0,0: 4:4:4; 0,1: 4:4:0),
  // each 0 or 1. The semi-planar layouts are 4:2:0 and the packed ones 4:2:2 whatever these say.
  uint8_t ChromaShiftX = 1;
  uint8_t ChromaShiftY = 1;
  // Plane 0: Y (or the packed plane); 1: U (or the interleaved chroma plane); 2: V.
  const uint8_t* Plane[3] = {nullptr, nullptr, nullptr};
  int32_t Stride[3] = {0, 0, 0};
  // Where the frame's pixel (0,0) sits in the planes: a visible rectangle inside a larger buffer. The
  // chroma of pixel (x,y) is chroma sample ((CropX + x) >> shiftX, (CropY + y) >> shiftY). Both are
  // counted in the planes as stored (see BottomUp).
  int32_t CropX = 0;
  int32_t CropY = 0;
  // Chroma rows the buffer really holds, counted from the top of the planes; 0: as many as the
  // subsampling needs. Some decoders give a 4:2:0 frame of odd height one chroma row too few: rows
  // past the last one reuse it.
  int32_t ChromaRows = 0;
  TYuvColorSpace ColorSpace = TYuvColorSpace::BT601;
  bool FullRange = false;  // JPEG's YCbCr is full-range BT.601
  // The planes store the frame's rows bottom first: frame row y is plane row
  // CropY + Height - 1 - y (and its chroma that row's).
  bool BottomUp = false;
};

// True when the view is complete enough to be read: a size, the planes its packing needs, strides
// that hold a row (from the plane's start to the crop's right edge), non-negative crop offsets and
// chroma rows, chroma shifts of 0 or 1.
bool YuvImageValid(const TYuvImage& img);

// The whole frame as opaque BGRA in bmp (resized to Width x Height, made BGRA). False, bmp untouched,
// for an invalid view.
bool YuvToBitmap(const TYuvImage& img, TBitmap& bmp);

// The fitted paint of the frame: byte for byte what YuvToBitmap(img, tmp) followed by
// PaintFitTBitmap(tmp, cnv, aWidth, aHeight, 255, aColor) leaves in cnv, converting only the sampled
// pixels. False, cnv untouched, for an invalid view.
bool PaintFitYuv(const TYuvImage& img, TBitmap& cnv, int32_t aWidth, int32_t aHeight, TAlphaColor aColor);
