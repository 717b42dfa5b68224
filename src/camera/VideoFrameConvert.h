// Turns Qt's decoded video frames into our 32-bit BGRA bitmaps, and keeps the latest frame of a
// video sink for the camera components that read it later. Frames in a 32-bit RGB layout are copied
// row by row straight from their mapping; the 8-bit YUV layouts that decoders and webcams deliver
// (I420, YV12, NV12, NV21, YUV 4:2:2 planar, YUYV, UYVY, Y8) are converted here, for any size and in
// the frame's colour space and range; the rest (10- and 16-bit, premultiplied alpha, JPEG) goes
// through QVideoFrame::toImage().
#pragma once

#include <QVideoFrame>

#include <cstdint>
#include <mutex>

#include "platform/Bitmap.h"

// Copies the frame into bmp as BGRA, resizing bmp to the frame (the bitmap becomes BGRA whatever it
// was). Frames without an alpha channel come out opaque. False, with bmp unchanged, for an invalid
// frame or one that can be neither mapped nor converted.
bool VideoFrameToBitmap(const QVideoFrame& frame, TBitmap& bmp);

// The latest frame a sink delivered, shared between the thread that delivers frames and the thread
// that reads them. Holding a frame is cheap (Qt frames share their buffer); the conversion happens
// when the frame is read, so frames that nobody reads are never converted.
class TLatestVideoFrame {
 public:
  // Keeps the frame in place of the previous one. True when its size differs from the previous
  // frame's (or it is the first).
  bool Store(const QVideoFrame& frame);
  // Converts the latest frame into bmp (see VideoFrameToBitmap). False when there is none yet.
  bool CopyTo(TBitmap& bmp) const;
  void Clear();
  bool HasFrame() const;

 private:
  mutable std::mutex mutex_;
  QVideoFrame frame_;
};
