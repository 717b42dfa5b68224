/*
 * TBitmap keeps its pixels in one buffer from aligned_alloc, with each row padded to a multiple of
 * 64 bytes. Every change of size or format goes through Reallocate, which zeroes the pixels and
 * replaces the buffer only when the new size exceeds the capacity. Assign and the copy operations
 * reuse it and then copy all bytes. Map hands out the buffer and counts mappings, and Unmap undoes
 * that count.
 */
#include "platform/Bitmap.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Indexed by the TPixelFormat value, so the entries must follow the enum's order.
constexpr int kStorageBytes[kPixelFormatCount] = {
    0,   // None
    3,   // RGB
    4,   // RGBA
    3,   // BGR
    4,   // BGRA
    8,   // RGBA16
    2,   // BGR_565
    2,   // BGRA4
    2,   // BGR4
    2,   // BGR5_A1
    2,   // BGR5
    4,   // BGR10_A2
    4,   // RGB10_A2
    1,   // L
    2,   // LA
    1,   // LA4
    2,   // L16
    1,   // A
    2,   // R16F
    4,   // RG16F
    8,   // RGBA16F
    4,   // R32F
    8,   // RG32F
    16,  // RGBA32F
};

constexpr size_t kRowAlign = 64;

}  // namespace

int PixelFormatStorageBytes(TPixelFormat pf) {
  const auto i = static_cast<unsigned>(pf);
  // Out-of-range values give 0, like None.
  return i < kPixelFormatCount ? kStorageBytes[i] : 0;
}

TBitmap::TBitmap(int width, int height, TPixelFormat pf) {
  Reallocate(width, height, pf);
}

TBitmap::~TBitmap() {
  Free();
}

TBitmap::TBitmap(const TBitmap& other) {
  Assign(other);
}

TBitmap& TBitmap::operator=(const TBitmap& other) {
  if (this != &other) Assign(other);
  return *this;
}

// The default member initializers run first, so the Free in the move assignment sees a null
// buffer.
TBitmap::TBitmap(TBitmap&& other) noexcept {
  *this = std::move(other);
}

TBitmap& TBitmap::operator=(TBitmap&& other) noexcept {
  if (this != &other) {
    Free();
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    format_ = other.format_;
    pitch_ = std::exchange(other.pitch_, 0);
    buffer_ = std::exchange(other.buffer_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    // The source's mappings are not carried over.
    maps_ = 0;
  }
  return *this;
}

void TBitmap::Free() {
  std::free(buffer_);
  buffer_ = nullptr;
  capacity_ = 0;
}

void TBitmap::Reallocate(int width, int height, TPixelFormat pf) {
  width = width < 0 ? 0 : width;
  height = height < 0 ? 0 : height;
  const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(PixelFormatStorageBytes(pf));
  // Rounds up to 64 bytes: 10 BGRA pixels make 40 bytes and a pitch of 64, and 17 make 68 bytes
  // and a pitch of 128.
  const size_t pitch = (rowBytes + kRowAlign - 1) / kRowAlign * kRowAlign;
  const size_t bytes = pitch * static_cast<size_t>(height);
  // When the size is zero (an empty bitmap or None), the old buffer is kept and nothing is zeroed.
  if (bytes > capacity_) {
    Free();
    // The size is a multiple of 64 because the pitch is, and aligned_alloc requires that.
    buffer_ = static_cast<uint8_t*>(std::aligned_alloc(kRowAlign, bytes));
    if (buffer_ == nullptr) throw std::bad_alloc();
    capacity_ = bytes;
  }
  width_ = width;
  height_ = height;
  format_ = pf;
  pitch_ = static_cast<int>(pitch);
  if (bytes > 0) std::memset(buffer_, 0, bytes);
}

void TBitmap::SetSize(int width, int height) {
  Reallocate(width, height, format_);
}

void TBitmap::SetPixelFormat(TPixelFormat pf) {
  Reallocate(width_, height_, pf);
}

void TBitmap::Assign(const TBitmap& other) {
  if (this == &other) return;
  Reallocate(other.width_, other.height_, other.format_);
  // Reallocate gave both bitmaps the same pitch, so one copy also takes the row padding.
  if (ByteCount() > 0) std::memcpy(buffer_, other.buffer_, ByteCount());
}

bool TBitmap::Map(TMapAccess access, TBitmapData& data) {
  data = TBitmapData{};
  if (IsEmpty() || buffer_ == nullptr) return false;
  data.Data = buffer_;
  data.Pitch = pitch_;
  data.Width = width_;
  data.Height = height_;
  data.PixelFormat = format_;
  data.Access = access;
  data.Bitmap = this;
  ++maps_;
  return true;
}

void TBitmap::Unmap(TBitmapData& data) {
  // Data from another bitmap, or data already unmapped, leaves the count alone.
  if (data.Bitmap == this && maps_ > 0) --maps_;
  data = TBitmapData{};
}

void TBitmap::Clear(uint32_t color) {
  const int bpp = PixelFormatStorageBytes(format_);
  if (IsEmpty() || bpp == 0) return;
  uint8_t bytes[16];
  for (int i = 0; i < bpp; ++i)
    bytes[i] = static_cast<uint8_t>(color >> (8 * (i % 4)));
  for (int y = 0; y < height_; ++y) {
    uint8_t* row = ScanLine(y);
    // Every row starts 64-byte aligned, so 32-bit stores are aligned.
    if (bpp == 4) {
      auto* px = reinterpret_cast<uint32_t*>(row);
      for (int x = 0; x < width_; ++x)
        px[x] = color;
    } else {
      for (int x = 0; x < width_; ++x)
        std::memcpy(row + static_cast<size_t>(x) * bpp, bytes, bpp);
    }
  }
}
