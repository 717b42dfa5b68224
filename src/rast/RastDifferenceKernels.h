// Vector row kernels of the 32-bit frame difference (internal to the raster library). Each kernel
// compares the first n - n % 4 pixels of a row segment, writes the difference image into d and
// returns how many of those pixels changed; the caller finishes the last n % 4 pixels with the
// scalar code, so every path shares one reference for the tail.
//
// Nothing here is inline: the AVX2 unit is compiled with -mavx2, and an inline function shared with
// it could be merged by the linker into code that runs on processors without AVX2.
#pragma once

#include <cstdint>

#include "rast/RastTypeDefine.h"

namespace rastdiff {

struct Difference32Params {
  // Per-pixel tolerance bytes in memory order blue, green, red, 255: the 255 makes the fourth byte's
  // difference saturate to zero, so it never counts.
  uint32_t tolerance;
  // The marker pixel as stored (fourth byte 0); used only when hasMarker.
  uint32_t marker;
  bool hasMarker;
};

uint32_t DifferenceRow32Sse2(const TBGR32* s, TBGR32* d, int n, const Difference32Params& p);
uint32_t DifferenceRow32Avx2(const TBGR32* s, TBGR32* d, int n, const Difference32Params& p);

}  // namespace rastdiff
