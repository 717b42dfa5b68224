// The kernel tests' two tools for the SIMD level (platform/Simd.h): a guard that puts the level
// back however a test ends, and a loop over every level the processor has, the scalar reference
// first, so that a test can hold each vector path against it.
#pragma once

#include "platform/Simd.h"

// Sets a level for one scope (optionally) and restores the level that was active before.
class SimdLevelGuard {
 public:
  SimdLevelGuard() : saved_(ActiveSimdLevel()) {}
  explicit SimdLevelGuard(SimdLevel level) : saved_(ActiveSimdLevel()) { SetSimdLevel(level); }
  ~SimdLevelGuard() { SetSimdLevel(saved_); }
  SimdLevelGuard(const SimdLevelGuard&) = delete;
  SimdLevelGuard& operator=(const SimdLevelGuard&) = delete;

 private:
  SimdLevel saved_;
};

// Runs fn(level) with each level active in turn: scalar, SSE2, AVX2, leaving out the levels the
// processor lacks. The level active before is restored afterwards, also when fn ends a test with a
// fatal assertion.
template <class Fn>
void ForEachSimdLevel(Fn&& fn) {
  SimdLevelGuard guard;
  for (const SimdLevel level : {SimdLevel::Scalar, SimdLevel::SSE2, SimdLevel::AVX2}) {
    if (SetSimdLevel(level) != level) continue;
    fn(level);
  }
}
