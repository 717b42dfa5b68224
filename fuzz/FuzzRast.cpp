// The raster entry points at sizes, formats, rectangles and tolerances from the input: each vector
// level (SSE2, AVX2 where the processor has it) gives the same answer and the same bytes as the
// scalar reference, and nothing is read or written outside the bitmaps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Simd.h"
#include "platform/Types.h"
#include "rast/RastProcess.h"

namespace {

// Reads the fuzz input front to back, one byte per call; once the input runs out every further
// byte is zero, so short inputs still yield a full set of parameters.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // Joins two bytes into a 16-bit value; past the end both bytes are zero, giving 0.
  int16_t Short() { return static_cast<int16_t>(Byte() | (Byte() << 8)); }
  // Fills a bitmap's rows (not its padding) from the rest of the input, repeated.
  void Fill(TBitmap& bmp) {
    const size_t rowBytes =
        static_cast<size_t>(bmp.Width()) * static_cast<size_t>(PixelFormatStorageBytes(bmp.PixelFormat()));
    for (int y = 0; y < bmp.Height(); ++y) {
      uint8_t* row = bmp.ScanLine(y);
      for (size_t i = 0; i < rowBytes; ++i)
        row[i] =
            size_ > 0 ? static_cast<uint8_t>(data_[(pos_ + i + static_cast<size_t>(y) * 7) % size_] ^ y) : 0;
    }
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

std::vector<uint8_t> Bytes(const TBitmap& bmp) {
  return std::vector<uint8_t>(bmp.Bits(), bmp.Bits() + bmp.ByteCount());
}

// Everything one run can change: the result flag, the reported count and the bytes of all three
// bitmaps, so any difference between levels shows up here.
struct Outcome {
  bool ok = false;
  uint32_t count = 0;
  std::vector<uint8_t> a, b, c;
  bool operator==(const Outcome& o) const {
    return ok == o.ok && count == o.count && a == o.a && b == o.b && c == o.c;
  }
};

const TPixelFormat kFormats[] = {TPixelFormat::BGRA,    TPixelFormat::RGBA, TPixelFormat::BGR,
                                 TPixelFormat::RGB,     TPixelFormat::A,    TPixelFormat::L,
                                 TPixelFormat::RGBA16F, TPixelFormat::None};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  // Zero widths and heights are allowed, so empty bitmaps are exercised too.
  const int width = in.Byte() % 70;  // past the widest vector block and its tail
  const int height = in.Byte() % 9;
  const TPixelFormat pf = kFormats[in.Byte() % (sizeof kFormats / sizeof kFormats[0])];
  // The second bitmap gets its own format in one input of eight; otherwise both share pf.
  const TPixelFormat other = in.Byte() % 8 == 0 ? kFormats[in.Byte() % 8] : pf;
  const uint8_t op = in.Byte() % 7;
  const uint8_t tol[3] = {in.Byte(), in.Byte(), in.Byte()};
  const uint8_t rgb[3] = {in.Byte(), in.Byte(), in.Byte()};
  const int16_t delta = in.Short();
  const int count = in.Byte() % 4;
  // Signed bytes, so corners can be negative or past the bitmap.
  const TRect rect{static_cast<int8_t>(in.Byte()), static_cast<int8_t>(in.Byte()),
                   static_cast<int8_t>(in.Byte()), static_cast<int8_t>(in.Byte())};
  const bool withRect = in.Byte() & 1;
  const TAlphaColor marker = 0xFF000000u | rgb[0];

  TBitmap src0(width, height, pf), dst0(width, height, other);
  in.Fill(src0);
  in.Fill(dst0);
  TRastProcessor& p = RastProcessor();

  const auto run = [&]() {
    Outcome o;
    // Each run works on fresh copies, so every level starts from identical pixels.
    TBitmap src(src0), dst(dst0), n(3, 2, TPixelFormat::L);
    switch (op) {
      case 0:
        o.ok = p.Difference_TBitmap(&src, &dst, o.count, tol[0], tol[1], tol[2], &marker,
                                    withRect ? &rect : nullptr);
        break;
      case 1:
        o.ok = p.Difference_TBitmap01(&src, &dst, &n, o.count, tol[0], tol[1], tol[2], nullptr,
                                      withRect ? &rect : nullptr);
        break;
      case 2:
        o.ok = p.Dilation_TBitmap(&dst, count);
        break;
      case 3:
        o.ok = p.Erosion_TBitmap(&dst, count);
        break;
      case 4:
        o.ok = p.ExtractRGB_TBitmap(&dst, rgb[0], rgb[1], rgb[2], tol[0], tol[1], tol[2]);
        break;
      case 5:
        // For delta 9 the three channels get 9, 3 and -9.
        o.ok = p.AddRGB_TBitmap(&dst, delta, static_cast<int16_t>(delta / 3), static_cast<int16_t>(-delta));
        break;
      default:
        o.ok = p.Brightness_TBitmap(&dst, delta);
        break;
    }
    o.a = Bytes(src);
    o.b = Bytes(dst);
    o.c = Bytes(n);
    return o;
  };

  const SimdLevel saved = ActiveSimdLevel();
  // The scalar path is the reference the vector levels must match.
  SetSimdLevel(SimdLevel::Scalar);
  const Outcome reference = run();
  for (const SimdLevel level : {SimdLevel::SSE2, SimdLevel::AVX2}) {
    // A level the processor lacks is reported back as something else and skipped.
    if (SetSimdLevel(level) != level) continue;
    // Aborting makes the fuzzer keep this input.
    if (!(run() == reference)) std::abort();
  }
  // Restored so the next input starts from the same level.
  SetSimdLevel(saved);
  return 0;
}
