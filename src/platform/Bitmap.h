// TBitmap: the toolkit layer's bitmap. Width, height, pixel format and an owned pixel buffer whose
// rows are padded to a multiple of 64 bytes. Pixels are reached by mapping the bitmap, which hands
// out the address of row 0 and the row pitch. The 32-bit BGRA format stores blue, green, red, alpha,
// the byte order of a little-endian TAlphaColor and of QImage::Format_ARGB32 on x86-64, so the Qt
// side can show a bitmap by wrapping its buffer without copying.
#pragma once

#include <cstddef>
#include <cstdint>

// The 24 pixel formats, in their order; the values are relied on.
enum class TPixelFormat : uint8_t {
  None = 0,
  RGB,
  RGBA,
  BGR,
  BGRA,
  RGBA16,
  BGR_565,
  BGRA4,
  BGR4,
  BGR5_A1,
  BGR5,
  BGR10_A2,
  RGB10_A2,
  L,
  LA,
  LA4,
  L16,
  A,
  R16F,
  RG16F,
  RGBA16F,
  R32F,
  RG32F,
  RGBA32F,
};

constexpr int kPixelFormatCount = 24;

// Bytes one pixel occupies in a TBitmap's buffer. This is the storage size, which is not the
// raster library's own bytes-per-pixel table (see TRastQueryer::GetPixelFormatBytes).
int PixelFormatStorageBytes(TPixelFormat pf);

enum class TMapAccess : uint8_t { Read, Write, ReadWrite };

class TBitmap;

// A mapping of a bitmap's pixels, valid until Unmap.
struct TBitmapData {
  uint8_t* Data = nullptr;  // row 0
  int Pitch = 0;            // bytes from one row to the next
  int Width = 0;
  int Height = 0;
  TPixelFormat PixelFormat = TPixelFormat::None;
  TMapAccess Access = TMapAccess::Read;
  TBitmap* Bitmap = nullptr;  // the bitmap mapped, so Unmap can find it

  uint8_t* GetScanline(int row) const { return Data + static_cast<ptrdiff_t>(row) * Pitch; }
};

class TBitmap {
 public:
  TBitmap() = default;
  TBitmap(int width, int height, TPixelFormat pf = TPixelFormat::BGRA);
  ~TBitmap();
  TBitmap(const TBitmap& other);
  TBitmap& operator=(const TBitmap& other);
  TBitmap(TBitmap&& other) noexcept;
  TBitmap& operator=(TBitmap&& other) noexcept;

  int Width() const { return width_; }
  int Height() const { return height_; }
  TPixelFormat PixelFormat() const { return format_; }
  int Pitch() const { return pitch_; }
  // True when either side is 0: there are no pixels to map.
  bool IsEmpty() const { return width_ <= 0 || height_ <= 0; }

  // Resizes; the contents are not kept (the new pixels are all zero). Negative sides become 0.
  // Keeps the buffer when it is already large enough.
  void SetSize(int width, int height);
  // Changes the pixel format; like SetSize the contents are not kept.
  void SetPixelFormat(TPixelFormat pf);
  // Takes the size, format and pixels of another bitmap.
  void Assign(const TBitmap& other);

  // Maps the pixels. Fails (returns false, data cleared) when the bitmap has no pixels.
  bool Map(TMapAccess access, TBitmapData& data);
  void Unmap(TBitmapData& data);
  int MapCount() const { return maps_; }

  // Direct access for the toolkit side (painting, wrapping in an image).
  uint8_t* Bits() { return buffer_; }
  const uint8_t* Bits() const { return buffer_; }
  uint8_t* ScanLine(int row) { return buffer_ + static_cast<ptrdiff_t>(row) * pitch_; }
  const uint8_t* ScanLine(int row) const { return buffer_ + static_cast<ptrdiff_t>(row) * pitch_; }
  size_t ByteCount() const {
    return static_cast<size_t>(pitch_) * static_cast<size_t>(height_ > 0 ? height_ : 0);
  }

  // Fills every pixel of a 32-bit bitmap with a TAlphaColor value; other formats get its low bytes
  // repeated. A convenience for tests and for clearing canvases.
  void Clear(uint32_t color);

  // An identifier the raster library passes to palette queries.
  uint32_t Handle() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)); }

 private:
  void Reallocate(int width, int height, TPixelFormat pf);
  void Free();

  int width_ = 0;
  int height_ = 0;
  TPixelFormat format_ = TPixelFormat::BGRA;
  int pitch_ = 0;
  uint8_t* buffer_ = nullptr;
  size_t capacity_ = 0;
  int maps_ = 0;
};
