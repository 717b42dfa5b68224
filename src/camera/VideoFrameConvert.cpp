#include "camera/VideoFrameConvert.h"

#include <QImage>
#include <QVideoFrameFormat>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>

namespace {

// Where blue, green, red and alpha sit in one 4-byte pixel of the 32-bit RGB layouts that are
// copied without Qt's conversion. Alpha -1: the fourth byte is padding and the pixel is opaque.
struct TByteOrder {
  QVideoFrameFormat::PixelFormat format;
  int8_t b, g, r, a;
};

constexpr std::array<TByteOrder, 8> kDirectFormats{{
    {QVideoFrameFormat::Format_BGRA8888, 0, 1, 2, 3},
    {QVideoFrameFormat::Format_BGRX8888, 0, 1, 2, -1},
    {QVideoFrameFormat::Format_ARGB8888, 3, 2, 1, 0},
    {QVideoFrameFormat::Format_XRGB8888, 3, 2, 1, -1},
    {QVideoFrameFormat::Format_ABGR8888, 1, 2, 3, 0},
    {QVideoFrameFormat::Format_XBGR8888, 1, 2, 3, -1},
    {QVideoFrameFormat::Format_RGBA8888, 2, 1, 0, 3},
    {QVideoFrameFormat::Format_RGBX8888, 2, 1, 0, -1},
}};

const TByteOrder* DirectOrderOf(QVideoFrameFormat::PixelFormat pf) {
  for (const TByteOrder& order : kDirectFormats)
    if (order.format == pf) return &order;
  return nullptr;
}

void PrepareBitmap(TBitmap& bmp, int width, int height) {
  if (bmp.PixelFormat() != TPixelFormat::BGRA) bmp.SetPixelFormat(TPixelFormat::BGRA);
  if (bmp.Width() != width || bmp.Height() != height) bmp.SetSize(width, height);
}

void CopyRow(const TByteOrder& order, const uint8_t* src, uint8_t* dst, int width) {
  if (order.format == QVideoFrameFormat::Format_BGRA8888) {
    std::memcpy(dst, src, static_cast<size_t>(width) * 4);
    return;
  }
  for (int x = 0; x < width; ++x, src += 4, dst += 4) {
    dst[0] = src[order.b];
    dst[1] = src[order.g];
    dst[2] = src[order.r];
    dst[3] = order.a < 0 ? 0xFF : src[order.a];
  }
}

bool CopyMapped(const QVideoFrame& frame, const TByteOrder& order, TBitmap& bmp) {
  QVideoFrame mapped(frame);  // map() is not const; the copy shares the frame's buffer
  if (!mapped.map(QVideoFrame::ReadOnly)) return false;
  const int width = mapped.width();
  const int height = mapped.height();
  const int stride = mapped.bytesPerLine(0);
  const uint8_t* bits = mapped.bits(0);
  const bool ok = bits && width > 0 && height > 0 && stride >= width * 4 &&
                  static_cast<int64_t>(stride) * height <= mapped.mappedBytes(0);
  if (ok) {
    PrepareBitmap(bmp, width, height);
    const bool bottomUp = mapped.surfaceFormat().scanLineDirection() == QVideoFrameFormat::BottomToTop;
    for (int y = 0; y < height; ++y) {
      const int srcRow = bottomUp ? height - 1 - y : y;
      CopyRow(order, bits + static_cast<ptrdiff_t>(srcRow) * stride, bmp.ScanLine(y), width);
    }
  }
  mapped.unmap();
  return ok;
}

// The YUV layouts converted here. Qt's own conversion (QVideoFrame::toImage in Qt 6.4) writes whole
// 2x2 blocks: for an odd width it writes one pixel past the end of every row, and for an odd height
// it leaves the last row unconverted. Decoders hand out odd sizes readily (a 97x61 MJPEG decodes to
// I420 of that size), so these layouts, the ones decoders and webcams produce, are converted here.
enum class TYuvKind : uint8_t {
  Planar,      // Y, U and V planes
  SemiPlanar,  // a Y plane and one plane of interleaved chroma pairs
  Packed422,   // one plane of 4-byte macropixels: two luma samples share one U and one V
  Gray,        // luma only
};

struct TYuvLayout {
  QVideoFrameFormat::PixelFormat format;
  TYuvKind kind;
  int8_t chromaRowShift;  // 1: one chroma row for two luma rows (4:2:0); 0: one for each (4:2:2)
  int8_t u, v;            // Planar: the planes of U and V; SemiPlanar, Packed422: their bytes
  int8_t y;               // Packed422: the byte of the first luma sample
};

constexpr std::array<TYuvLayout, 8> kYuvLayouts{{
    {QVideoFrameFormat::Format_YUV420P, TYuvKind::Planar, 1, 1, 2, 0},
    {QVideoFrameFormat::Format_YV12, TYuvKind::Planar, 1, 2, 1, 0},
    {QVideoFrameFormat::Format_YUV422P, TYuvKind::Planar, 0, 1, 2, 0},
    {QVideoFrameFormat::Format_NV12, TYuvKind::SemiPlanar, 1, 0, 1, 0},
    {QVideoFrameFormat::Format_NV21, TYuvKind::SemiPlanar, 1, 1, 0, 0},
    {QVideoFrameFormat::Format_YUYV, TYuvKind::Packed422, 0, 1, 3, 0},
    {QVideoFrameFormat::Format_UYVY, TYuvKind::Packed422, 0, 0, 2, 1},
    {QVideoFrameFormat::Format_Y8, TYuvKind::Gray, 0, 0, 0, 0},
}};

const TYuvLayout* YuvLayoutOf(QVideoFrameFormat::PixelFormat pf) {
  for (const TYuvLayout& layout : kYuvLayouts)
    if (layout.format == pf) return &layout;
  return nullptr;
}

// The colours of a frame: its colour space and range. Frames that do not say are taken as
// limited-range BT.601; AdobeRgb is how Qt names JPEG's full-range BT.601.
void SetColours(const QVideoFrameFormat& format, TYuvImage& img) {
  img.ColorSpace = TYuvColorSpace::BT601;
  img.FullRange = format.colorRange() == QVideoFrameFormat::ColorRange_Full;
  switch (format.colorSpace()) {
    case QVideoFrameFormat::ColorSpace_BT709:
      img.ColorSpace = TYuvColorSpace::BT709;
      break;
    case QVideoFrameFormat::ColorSpace_BT2020:
      img.ColorSpace = TYuvColorSpace::BT2020;
      break;
    case QVideoFrameFormat::ColorSpace_AdobeRgb:
      img.FullRange = true;
      break;
    default:
      break;
  }
}

// The rows a plane holds, judged by its mapping (0 when it is not there).
int PlaneRows(const QVideoFrame& frame, int plane, int minRowBytes) {
  if (plane >= frame.planeCount() || !frame.bits(plane)) return 0;
  const int stride = frame.bytesPerLine(plane);
  const int bytes = frame.mappedBytes(plane);
  if (stride < minRowBytes || stride <= 0 || bytes < minRowBytes) return 0;
  // The last row needs only its own pixels, not a whole stride.
  return (bytes - minRowBytes) / stride + 1;
}

// The YUV view of a mapped frame of one of the layouts. False when the mapping is not what the
// layout needs.
bool DescribeYuv(const QVideoFrame& mapped, const TYuvLayout& layout, TYuvImage& img) {
  const int width = mapped.width();
  const int height = mapped.height();
  const int chromaWidth = (width + 1) / 2;
  const int lumaRowBytes = layout.kind == TYuvKind::Packed422 ? chromaWidth * 4 : width;
  if (PlaneRows(mapped, 0, lumaRowBytes) < height) return false;

  img = TYuvImage{};
  img.Width = width;
  img.Height = height;
  img.Plane[0] = mapped.bits(0);
  img.Stride[0] = mapped.bytesPerLine(0);
  img.ChromaShiftX = 1;
  img.ChromaShiftY = static_cast<uint8_t>(layout.chromaRowShift);
  const int chromaNeeded = layout.chromaRowShift ? (height + 1) / 2 : height;
  int chromaRows = chromaNeeded;
  switch (layout.kind) {
    case TYuvKind::Planar:
      img.Packing = TYuvPacking::Planar;
      chromaRows =
          std::min(PlaneRows(mapped, layout.u, chromaWidth), PlaneRows(mapped, layout.v, chromaWidth));
      img.Plane[1] = mapped.bits(layout.u);
      img.Plane[2] = mapped.bits(layout.v);
      img.Stride[1] = mapped.bytesPerLine(layout.u);
      img.Stride[2] = mapped.bytesPerLine(layout.v);
      break;
    case TYuvKind::SemiPlanar:
      img.Packing = layout.u == 0 ? TYuvPacking::SemiPlanarUV : TYuvPacking::SemiPlanarVU;
      chromaRows = PlaneRows(mapped, 1, chromaWidth * 2);
      img.Plane[1] = mapped.bits(1);
      img.Stride[1] = mapped.bytesPerLine(1);
      break;
    case TYuvKind::Packed422:
      img.Packing = layout.y == 0 ? TYuvPacking::PackedYUYV : TYuvPacking::PackedUYVY;
      break;
    case TYuvKind::Gray:
      img.Packing = TYuvPacking::Gray;
      break;
  }
  if (chromaRows <= 0) return false;
  // Qt 6.4 allocates a 4:2:0 frame of odd height with one chroma row too few: the last luma row
  // reuses the last chroma row there is.
  if (chromaRows < chromaNeeded) img.ChromaRows = chromaRows;
  SetColours(mapped.surfaceFormat(), img);
  img.BottomUp = mapped.surfaceFormat().scanLineDirection() == QVideoFrameFormat::BottomToTop;
  return YuvImageValid(img);
}

// A YUV frame handed on without converting it: the view points into the frame's mapping, which the
// keeper holds (and unmaps) for as long as the camera frame refers to it.
bool ReadMappedYuv(const QVideoFrame& frame, const TYuvLayout& layout, TCameraFrame& out) {
  auto mapped = std::make_shared<QVideoFrame>(frame);
  if (!mapped->map(QVideoFrame::ReadOnly)) return false;
  TYuvImage img;
  if (!DescribeYuv(*mapped, layout, img)) {
    mapped->unmap();
    return false;
  }
  std::shared_ptr<const void> keeper(mapped.get(), [mapped](const void*) { mapped->unmap(); });
  out.SetYuv(img, std::move(keeper));
  return true;
}

bool CopyImage(const QImage& converted, TBitmap& bmp) {
  if (converted.isNull()) return false;
  // RGB32 is 0xffRRGGBB, ARGB32 is 0xAARRGGBB: both are our BGRA bytes as they stand.
  const QImage image =
      converted.format() == QImage::Format_ARGB32 || converted.format() == QImage::Format_RGB32
          ? converted
          : converted.convertToFormat(QImage::Format_ARGB32);
  if (image.isNull()) return false;
  PrepareBitmap(bmp, image.width(), image.height());
  const size_t rowBytes = static_cast<size_t>(image.width()) * 4;
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(bmp.ScanLine(y), image.constScanLine(y), rowBytes);
  return true;
}

}  // namespace

bool VideoFrameToFrame(const QVideoFrame& frame, TCameraFrame& out) {
  if (!frame.isValid() || frame.width() <= 0 || frame.height() <= 0) return false;
  if (const TYuvLayout* layout = YuvLayoutOf(frame.pixelFormat()))
    if (ReadMappedYuv(frame, *layout, out)) return true;
  // Into a bitmap of our own: kept (with its buffer) when neither way works.
  TBitmap converted;
  if (const TByteOrder* order = DirectOrderOf(frame.pixelFormat())) {
    if (!CopyMapped(frame, *order, converted) && !CopyImage(frame.toImage(), converted)) return false;
  } else if (!CopyImage(frame.toImage(), converted)) {
    return false;
  }
  std::swap(out.SetBitmap(), converted);
  return true;
}

bool VideoFrameToBitmap(const QVideoFrame& frame, TBitmap& bmp) {
  TCameraFrame read;
  return VideoFrameToFrame(frame, read) && read.ToBitmap(bmp);
}

bool TLatestVideoFrame::Store(const QVideoFrame& frame) {
  const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
  std::lock_guard<std::mutex> lock(mutex_);
  const bool sizeChanged = !frame_.isValid() || frame_.size() != frame.size();
  frame_ = frame;
  arrivalNs_ = now;
  return sizeChanged;
}

bool TLatestVideoFrame::ReadTo(TCameraFrame& out) const {
  QVideoFrame frame;
  int64_t arrival = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    frame = frame_;
    arrival = arrivalNs_;
  }
  if (!VideoFrameToFrame(frame, out)) return false;
  out.ArrivalNs = arrival;
  return true;
}

bool TLatestVideoFrame::CopyTo(TBitmap& bmp) const {
  QVideoFrame frame;
  {
    // Take a reference and convert outside the lock, so a frame arriving meanwhile is not held up.
    std::lock_guard<std::mutex> lock(mutex_);
    frame = frame_;
  }
  return VideoFrameToBitmap(frame, bmp);
}

void TLatestVideoFrame::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  frame_ = QVideoFrame();
}

bool TLatestVideoFrame::HasFrame() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frame_.isValid();
}
