// The byte gather of the sampled YUV paint: plans for the vector kernel and the table of the active
// SIMD level (RastYuvGatherKernels.h). For the baseline units only: never include it from an -mavx2
// unit.
#pragma once

#include <cstdint>
#include <vector>

#include "rast/RastYuvGatherKernels.h"

namespace qx {

// A plan's storage, kept (in a scratch) so that re-planning a warmed-up geometry allocates nothing.
struct YuvGatherTable {
  std::vector<YuvGatherBlock> blocks;
  std::vector<uint8_t> masks;
  YuvGatherPlan Plan() const { return YuvGatherPlan{blocks.data(), masks.data()}; }
};

// The plan for gathering through at[0..n): every offset must be >= 0, and every byte of a row from
// offset 0 to the largest offset must be readable.
void PlanYuvGather(const int32_t* at, int32_t n, YuvGatherTable& table);

const YuvGatherKernels& ActiveYuvGatherKernels();

}  // namespace qx
