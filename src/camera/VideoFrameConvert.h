// Turns Qt's decoded video frames into our camera frames, and keeps the latest frame of a video
// sink for the camera components that read it later. The 8-bit YUV layouts that decoders and
// webcams deliver (I420, YV12, NV12, NV21, YUV 4:2:2 planar, YUYV, UYVY, Y8) are handed on as a view
// of the frame's mapping, in its colour space and range, so that only the pixels the reader uses are
// ever converted (rast/RastYuv.h); frames in a 32-bit RGB layout are copied row by row straight from
// their mapping; the rest (10- and 16-bit, premultiplied alpha, JPEG) goes through
// QVideoFrame::toImage().
#pragma once

#include <QVideoFrame>

#include <cstdint>
#include <mutex>

#include "platform/Bitmap.h"
#include "rast/RastFrame.h"

// Copies the frame into bmp as BGRA, resizing bmp to the frame (the bitmap becomes BGRA whatever it
// was). Frames without an alpha channel come out opaque. False, with bmp unchanged, for an invalid
// frame or one that can be neither mapped nor converted.
bool VideoFrameToBitmap(const QVideoFrame& frame, TBitmap& bmp);
// The frame as a camera frame: a YUV view that keeps the frame mapped while `out` refers to it, or a
// BGRA copy. False, with `out` unchanged, as for VideoFrameToBitmap.
bool VideoFrameToFrame(const QVideoFrame& frame, TCameraFrame& out);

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
  // The latest frame as a camera frame (see VideoFrameToFrame), stamped with when it arrived.
  bool ReadTo(TCameraFrame& out) const;
  void Clear();
  bool HasFrame() const;

 private:
  mutable std::mutex mutex_;
  QVideoFrame frame_;
  int64_t arrivalNs_ = 0;  // steady clock
};
