// Which vector instruction set the raster kernels use. The scalar routines are the reference;
// SSE2 is the x86-64 baseline and AVX2 is chosen at run time when the processor has it. Tests lower
// the level to compare every path against the scalar one.
#pragma once

enum class SimdLevel { Scalar = 0, SSE2 = 1, AVX2 = 2 };

// The best level this processor supports.
SimdLevel DetectedSimdLevel();
// The level the kernels use now: the detected one unless lowered.
SimdLevel ActiveSimdLevel();
// Sets the level the kernels use, never above the detected one. Returns the level set.
SimdLevel SetSimdLevel(SimdLevel level);
const char* SimdLevelName(SimdLevel level);
