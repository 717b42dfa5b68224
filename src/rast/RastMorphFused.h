// Internal to the dilation/erosion unit (RastMorph*.cpp): the vector passes of the 32-bit family and
// the row skeleton they share.
//
// The scalar pass in RastMorph.cpp is the reference: phase 1 writes each neighbourhood's result up
// and to the left of its centre, phase 2 moves everything back down and right by one pixel. The
// vector passes produce the same image in one sweep, row by row, from the originals kept in three
// scratch rows (so each image row is read once and written once instead of twice):
//
//   O = the image before the pass, N(x, y) = rule over O's 3 x 3 block centred on (x, y),
//   F = the image after it (W, H >= 3):
//     F(x, y)    = N(x, y) with the fourth byte of O(x-1, y-1)   x in 1..W-2, y in 1..H-2
//     F(W-1, y)  = O(W-2, y-1)                                   y in 1..H-1
//     F(x, H-1)  = O(x-1, H-2)                                   x in 1..W-1
//     F(x, 0)    = F(x+1, 1)                                     x in 0..W-3
//     F(0, y)    = F(1, y+1)                                     y in 1..H-3
//   and every other pixel keeps its value.
//
// Everything in the unnamed namespace is compiled separately into each kernel unit, on purpose:
// the AVX2 unit is built with -mavx2, and a shared inline definition could otherwise be merged by
// the linker into the AVX2 copy and run on a processor without AVX2.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "rast/RastTypeDefine.h"

namespace rastmorph {

// Dilation ORs the colour bytes of the neighbourhood, erosion ANDs them.
enum class MorphRule { Or, And };

// Scratch the vector passes need, in pixels: three rows of the image's width.
constexpr size_t ScratchPixels(int width) {
  return 3 * static_cast<size_t>(width);
}

// One pass of the rule over rows[0..height-1], in place. Needs width >= 3, height >= 3, rows that
// do not overlap one another, and ScratchPixels(width) pixels of scratch.
template <MorphRule R>
void Pass32Sse2(TBGR32* const* rows, int width, int height, TBGR32* scratch);
template <MorphRule R>
void Pass32Avx2(TBGR32* const* rows, int width, int height, TBGR32* scratch);

namespace {

// Blue, green and red of a pixel read as a little-endian 32-bit value; the rest is the fourth byte.
constexpr uint32_t kColourBits = 0x00FFFFFFu;

inline uint32_t LoadPixel(const TBGR32* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void StorePixel(TBGR32* p, uint32_t v) {
  std::memcpy(p, &v, sizeof v);
}

template <MorphRule R>
inline uint32_t Combine(uint32_t a, uint32_t b) {
  if constexpr (R == MorphRule::Or) {
    return a | b;
  } else {
    return a & b;
  }
}

// Scalar ends of the two row steps; x is where the vector loop stopped.
//   vertical:   saved[x] = row[x]; vert[x] = above[x] rule row[x] rule below[x]   for x < width
//   horizontal: out[x] = colour of (vert[x-1] rule vert[x] rule vert[x+1]) with the fourth byte
//               of above[x-1]                                                   for x <= width-2
template <MorphRule R>
inline void VerticalTail(const TBGR32* above, const TBGR32* row, const TBGR32* below, TBGR32* saved,
                         TBGR32* vert, int x, int width) {
  for (; x < width; ++x) {
    const uint32_t m = LoadPixel(row + x);
    StorePixel(saved + x, m);
    StorePixel(vert + x, Combine<R>(Combine<R>(LoadPixel(above + x), m), LoadPixel(below + x)));
  }
}

template <MorphRule R>
inline void HorizontalTail(const TBGR32* vert, const TBGR32* above, TBGR32* out, int x, int width) {
  for (; x <= width - 2; ++x) {
    const uint32_t v =
        Combine<R>(Combine<R>(LoadPixel(vert + x - 1), LoadPixel(vert + x)), LoadPixel(vert + x + 1));
    StorePixel(out + x, (v & kColourBits) | (LoadPixel(above + x - 1) & ~kColourBits));
  }
}

// The one-sweep pass. Steps supplies the two row steps (with the contracts of the tails above)
// for one instruction set.
template <MorphRule R, class Steps>
void FusedPass32(TBGR32* const* rows, int width, int height, TBGR32* scratch) {
  const size_t w = static_cast<size_t>(width);
  TBGR32* above = scratch;         // the original of row y-1
  TBGR32* saved = scratch + w;     // receives the original of row y before it is overwritten
  TBGR32* vert = scratch + 2 * w;  // rows y-1..y+1 combined column by column
  std::memcpy(above, rows[0], w * sizeof(TBGR32));
  for (int y = 1; y <= height - 2; ++y) {
    TBGR32* row = rows[y];
    Steps::template Vertical<R>(above, row, rows[y + 1], saved, vert, width);
    Steps::template Horizontal<R>(vert, above, row, width);
    row[width - 1] = above[width - 2];
    if (y == 1) {
      std::memmove(rows[0], row + 1, (w - 2) * sizeof(TBGR32));
    } else {
      rows[y - 1][0] = row[1];
    }
    std::swap(above, saved);
  }
  std::memcpy(rows[height - 1] + 1, above, (w - 1) * sizeof(TBGR32));
}

}  // namespace
}  // namespace rastmorph
