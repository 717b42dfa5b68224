// Row kernels that gather bytes through a table of offsets, one table per instruction set (the
// scheme is in RastDispatch.h; internal to the raster library). The sampled YUV paint picks each
// sampled pixel's Y, U and V out of their plane rows this way: out[i] = row[at[i]].
//
// The vector kernel needs a plan, built once per offset table (PlanYuvGather, RastYuvGather.h): the
// outputs go in blocks of 16, and a block whose offsets all lie in a window of at most 64 bytes is
// read as up to four 16-byte loads from the window's start, each shuffled by a precomputed byte mask
// (lanes a load does not serve have the mask's top bit set and come out zero) and or-ed together.
// A window never reaches past the largest offset of the table, so no load leaves the bytes the
// scalar gather reads. When n is no multiple of 16, one more block covers the last 16 outputs
// (overlapping the block before it, which writes the same bytes there). A block that fits no window,
// and a row shorter than a block, are gathered one byte at a time.
#pragma once

#include <cstdint>

namespace qx {

// One block of 16 outputs in a gather plan.
struct YuvGatherBlock {
  int32_t base;      // the window's first byte, as an offset in the row
  int32_t segments;  // 16-byte loads from base, 1 to kYuvGatherMaxSegments; 0: byte by byte
};

inline constexpr int kYuvGatherBlock = 16;
inline constexpr int kYuvGatherMaxSegments = 4;
// Mask bytes per block: one 16-byte mask per possible load, whether the block uses it or not.
inline constexpr int kYuvGatherMaskBytes = kYuvGatherBlock * kYuvGatherMaxSegments;

// A plan as the kernels read it: YuvGatherBlocks(n) blocks, the k-th for outputs
// YuvGatherBlockStart(k, n) onwards, and kYuvGatherMaskBytes mask bytes per block.
struct YuvGatherPlan {
  const YuvGatherBlock* blocks;
  const uint8_t* masks;
};

constexpr int32_t YuvGatherBlocks(int32_t n) {
  return n >= kYuvGatherBlock ? (n + kYuvGatherBlock - 1) / kYuvGatherBlock : 0;
}
constexpr int32_t YuvGatherBlockStart(int32_t k, int32_t n) {
  return k * kYuvGatherBlock < n - kYuvGatherBlock ? k * kYuvGatherBlock : n - kYuvGatherBlock;
}

// The gather family's table. gather writes out[i] = row[at[i]] for i in [0, n); plan must have been
// built from the same at[0..n).
struct YuvGatherKernels {
  void (*gather)(const uint8_t* row, const int32_t* at, int32_t n, const YuvGatherPlan& plan, uint8_t* out);
};

namespace scalar {
// The reference, which ignores the plan.
void YuvGatherRow(const uint8_t* row, const int32_t* at, int32_t n, const YuvGatherPlan& plan, uint8_t* out);
extern const YuvGatherKernels kYuvGatherKernels;
}  // namespace scalar
namespace sse2 {
extern const YuvGatherKernels kYuvGatherKernels;
}  // namespace sse2
namespace avx2 {
extern const YuvGatherKernels kYuvGatherKernels;
}  // namespace avx2

}  // namespace qx
