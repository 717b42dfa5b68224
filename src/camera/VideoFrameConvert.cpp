#include "camera/VideoFrameConvert.h"

#include <QImage>
#include <QVideoFrameFormat>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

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

// YCbCr to RGB in 16.16 fixed point, for the frame's colour space and range. Frames that do not say
// are taken as limited-range BT.601; AdobeRgb is how Qt names JPEG's full-range BT.601.
struct TYuvMatrix {
  int yOffset;
  int yScale, rFromV, gFromU, gFromV, bFromU;
};

TYuvMatrix MatrixOf(const QVideoFrameFormat& format) {
  double kr = 0.299, kb = 0.114;
  bool full = format.colorRange() == QVideoFrameFormat::ColorRange_Full;
  switch (format.colorSpace()) {
    case QVideoFrameFormat::ColorSpace_BT709:
      kr = 0.2126, kb = 0.0722;
      break;
    case QVideoFrameFormat::ColorSpace_BT2020:
      kr = 0.2627, kb = 0.0593;
      break;
    case QVideoFrameFormat::ColorSpace_AdobeRgb:
      full = true;
      break;
    default:
      break;
  }
  const double kg = 1.0 - kr - kb;
  const double yScale = full ? 1.0 : 255.0 / 219.0;
  const double cScale = full ? 1.0 : 255.0 / 224.0;
  const auto fixed = [](double v) { return static_cast<int>(std::lround(v * 65536.0)); };
  return {full ? 0 : 16,
          fixed(yScale),
          fixed(2.0 * (1.0 - kr) * cScale),
          fixed(2.0 * kb * (1.0 - kb) / kg * cScale),
          fixed(2.0 * kr * (1.0 - kr) / kg * cScale),
          fixed(2.0 * (1.0 - kb) * cScale)};
}

inline uint8_t ClampByte(int v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

inline void PutYuv(uint8_t* dst, const TYuvMatrix& m, int y, int u, int v) {
  const int luma = (y - m.yOffset) * m.yScale + 32768;
  u -= 128;
  v -= 128;
  dst[0] = ClampByte((luma + m.bFromU * u) >> 16);
  dst[1] = ClampByte((luma - m.gFromU * u - m.gFromV * v) >> 16);
  dst[2] = ClampByte((luma + m.rFromV * v) >> 16);
  dst[3] = 0xFF;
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

// Converts a mapped frame of one of the YUV layouts. False (bitmap untouched) when the mapping is
// not what the layout needs.
bool ConvertYuv(const QVideoFrame& mapped, const TYuvLayout& layout, TBitmap& bmp) {
  const int width = mapped.width();
  const int height = mapped.height();
  const int chromaWidth = (width + 1) / 2;
  const int lumaRowBytes = layout.kind == TYuvKind::Packed422 ? chromaWidth * 4 : width;
  if (PlaneRows(mapped, 0, lumaRowBytes) < height) return false;

  // Chroma planes. Qt 6.4 allocates a 4:2:0 frame of odd height with one chroma row too few, so the
  // last luma row reuses the last chroma row there is.
  const uint8_t* uBase = nullptr;
  const uint8_t* vBase = nullptr;
  int uStride = 0, vStride = 0, chromaRows = 1;
  if (layout.kind == TYuvKind::Planar) {
    chromaRows = std::min(PlaneRows(mapped, layout.u, chromaWidth), PlaneRows(mapped, layout.v, chromaWidth));
    uBase = mapped.bits(layout.u);
    vBase = mapped.bits(layout.v);
    uStride = mapped.bytesPerLine(layout.u);
    vStride = mapped.bytesPerLine(layout.v);
  } else if (layout.kind == TYuvKind::SemiPlanar) {
    chromaRows = PlaneRows(mapped, 1, chromaWidth * 2);
    uBase = mapped.bits(1) + layout.u;
    vBase = mapped.bits(1) + layout.v;
    uStride = vStride = mapped.bytesPerLine(1);
  }
  if (chromaRows <= 0) return false;

  const TYuvMatrix m = MatrixOf(mapped.surfaceFormat());
  const bool bottomUp = mapped.surfaceFormat().scanLineDirection() == QVideoFrameFormat::BottomToTop;
  const uint8_t* lumaBase = mapped.bits(0);
  const int lumaStride = mapped.bytesPerLine(0);
  PrepareBitmap(bmp, width, height);
  for (int y = 0; y < height; ++y) {
    const int srcY = bottomUp ? height - 1 - y : y;
    const int chromaY = std::min(srcY >> layout.chromaRowShift, chromaRows - 1);
    const uint8_t* luma = lumaBase + static_cast<ptrdiff_t>(srcY) * lumaStride;
    uint8_t* dst = bmp.ScanLine(y);
    switch (layout.kind) {
      case TYuvKind::Planar: {
        const uint8_t* u = uBase + static_cast<ptrdiff_t>(chromaY) * uStride;
        const uint8_t* v = vBase + static_cast<ptrdiff_t>(chromaY) * vStride;
        for (int x = 0; x < width; ++x)
          PutYuv(dst + 4 * x, m, luma[x], u[x >> 1], v[x >> 1]);
        break;
      }
      case TYuvKind::SemiPlanar: {
        const uint8_t* u = uBase + static_cast<ptrdiff_t>(chromaY) * uStride;
        const uint8_t* v = vBase + static_cast<ptrdiff_t>(chromaY) * vStride;
        for (int x = 0; x < width; ++x)
          PutYuv(dst + 4 * x, m, luma[x], u[(x >> 1) * 2], v[(x >> 1) * 2]);
        break;
      }
      case TYuvKind::Packed422:
        for (int x = 0; x < width; ++x) {
          const uint8_t* pair = luma + (x >> 1) * 4;
          PutYuv(dst + 4 * x, m, pair[layout.y + (x & 1) * 2], pair[layout.u], pair[layout.v]);
        }
        break;
      case TYuvKind::Gray:
        for (int x = 0; x < width; ++x)
          PutYuv(dst + 4 * x, m, luma[x], 128, 128);
        break;
    }
  }
  return true;
}

bool ConvertMappedYuv(const QVideoFrame& frame, const TYuvLayout& layout, TBitmap& bmp) {
  QVideoFrame mapped(frame);
  if (!mapped.map(QVideoFrame::ReadOnly)) return false;
  const bool ok = ConvertYuv(mapped, layout, bmp);
  mapped.unmap();
  return ok;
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

bool VideoFrameToBitmap(const QVideoFrame& frame, TBitmap& bmp) {
  if (!frame.isValid() || frame.width() <= 0 || frame.height() <= 0) return false;
  if (const TByteOrder* order = DirectOrderOf(frame.pixelFormat()))
    if (CopyMapped(frame, *order, bmp)) return true;
  if (const TYuvLayout* layout = YuvLayoutOf(frame.pixelFormat()))
    if (ConvertMappedYuv(frame, *layout, bmp)) return true;
  return CopyImage(frame.toImage(), bmp);
}

bool TLatestVideoFrame::Store(const QVideoFrame& frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool sizeChanged = !frame_.isValid() || frame_.size() != frame.size();
  frame_ = frame;
  return sizeChanged;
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
