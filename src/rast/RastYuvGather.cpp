// The byte gather's reference kernel, its plans and the choice of its table (RastYuvGatherKernels.h).
#include "rast/RastYuvGather.h"

#include <algorithm>
#include <cstring>

#include "rast/RastDispatch.h"

namespace qx {

namespace scalar {

void YuvGatherRow(const uint8_t* row, const int32_t* at, int32_t n, const YuvGatherPlan&, uint8_t* out) {
  for (int32_t i = 0; i < n; ++i)
    out[i] = row[at[i]];
}

const YuvGatherKernels kYuvGatherKernels{YuvGatherRow};

}  // namespace scalar

void PlanYuvGather(const int32_t* at, int32_t n, YuvGatherTable& table) {
  const size_t blocks = static_cast<size_t>(YuvGatherBlocks(n));
  if (table.blocks.size() < blocks) table.blocks.resize(blocks);
  if (table.masks.size() < blocks * kYuvGatherMaskBytes) table.masks.resize(blocks * kYuvGatherMaskBytes);
  if (blocks == 0) return;
  // Every byte up to the largest offset is readable in any row the table serves: windows end there.
  const int32_t limit = *std::max_element(at, at + n) + 1;
  for (size_t b = 0; b < blocks; ++b) {
    const int32_t* a = at + YuvGatherBlockStart(static_cast<int32_t>(b), n);
    const auto [lo, hi] = std::minmax_element(a, a + kYuvGatherBlock);
    const int32_t segments = (*hi - *lo) / kYuvGatherBlock + 1;
    // Slide a window that would run past the limit back so that it ends there; it still covers
    // [lo, hi] as hi < limit.
    const int32_t base = std::min(*lo, limit - segments * kYuvGatherBlock);
    YuvGatherBlock& block = table.blocks[b];
    uint8_t* mask = table.masks.data() + b * kYuvGatherMaskBytes;
    std::memset(mask, 0x80, kYuvGatherMaskBytes);
    if (segments > kYuvGatherMaxSegments || base < 0) {
      block = YuvGatherBlock{0, 0};
      continue;
    }
    block = YuvGatherBlock{base, segments};
    for (int i = 0; i < kYuvGatherBlock; ++i) {
      const int32_t d = a[i] - base;
      mask[(d / kYuvGatherBlock) * kYuvGatherBlock + i] = static_cast<uint8_t>(d % kYuvGatherBlock);
    }
  }
}

namespace sse2 {
// SSE2 has no byte shuffle (pshufb came with SSSE3): at this level the gather is the scalar one.
const YuvGatherKernels kYuvGatherKernels{scalar::YuvGatherRow};
}  // namespace sse2

const YuvGatherKernels& ActiveYuvGatherKernels() {
  return SelectKernels(scalar::kYuvGatherKernels, sse2::kYuvGatherKernels, avx2::kYuvGatherKernels);
}

}  // namespace qx
