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

// Whether the AVX2 gather instruction (vpgatherdd) fetches eight scattered 32-bit values faster than
// eight separate loads on this processor. It does on Intel cores since Skylake; on Haswell and
// Broadwell, on every AMD core so far (Zen 1 to 4 run it as a sequence of single loads, measured
// slower than the scalar loads it replaces), and on Intel cores whose microcode mitigates gather
// data sampling (the kernel reports "Mitigation: Microcode") it does not. Unknown vendors count as
// slow. False without AVX2. Decided once from the processor's vendor, family and model.
bool DetectedFastGather();
// What the kernels use now: the detected answer unless overridden.
bool FastGather();
// Overrides the answer (tests hold both AVX2 fetch paths against the scalar one; benchmarks compare
// them). Never true without AVX2. Returns the value set.
bool SetFastGather(bool fast);
