// The one-sweep 32-bit dilation/erosion pass that the SSE2 and AVX2 morphology units share. It is
// included inside the unit's own namespace (qx::sse2 or qx::avx2), after <cstdint> and <cstring>,
// so each unit compiles a copy of its own under its own names: no inline code is shared between the
// -mavx2 unit and the rest (RastDispatch.h). The unit then supplies the two row steps of its
// instruction set (contracts below) to FusedPass32.
//
// The scalar pass in RastMorph.cpp is the reference: phase 1 writes each neighbourhood's result up
// and to the left of its centre, phase 2 moves everything back down and right by one pixel. This
// pass produces the same image in one sweep, row by row, from the rows as they were before the pass,
// kept in three scratch rows (so each image row is read once and written once instead of twice):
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
// No #pragma once and no #include: the file is meant to be read inside a namespace.

// Dilation ORs the colour bytes of the neighbourhood, erosion ANDs them.
enum class MorphRule { Or, And };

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
// for one instruction set. The scratch is three rows of width pixels.
template <MorphRule R, class Steps>
void FusedPass32(TBGR32* const* rows, int width, int height, TBGR32* scratch) {
  const size_t w = static_cast<size_t>(width);
  TBGR32* above = scratch;         // row y-1 as it was before the pass
  TBGR32* saved = scratch + w;     // receives row y as it is before it is overwritten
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
    TBGR32* const next = saved;  // not std::swap: no std template is instantiated in a kernel unit
    saved = above;
    above = next;
  }
  std::memcpy(rows[height - 1] + 1, above, (w - 1) * sizeof(TBGR32));
}
