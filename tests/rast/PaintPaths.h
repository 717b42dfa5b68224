// Every way the painter's row kernels can run on this processor: each SIMD level, and at AVX2 both
// ways of fetching image pixels spread too wide for one block (the gather instruction and separate
// loads, platform/Simd.h FastGather), whichever the processor would pick by itself. The scalar
// reference comes first, so a test can hold every other path against it.
#pragma once

#include <string>

#include "SimdLevels.h"
#include "platform/Simd.h"

struct PaintPath {
  SimdLevel level;
  bool hwGather;
  std::string Name() const {
    return std::string(SimdLevelName(level)) + (level == SimdLevel::AVX2 && hwGather ? "+gather" : "");
  }
};

// Puts the fetch choice back however a test ends.
class FastGatherGuard {
 public:
  FastGatherGuard() : saved_(FastGather()) {}
  ~FastGatherGuard() { SetFastGather(saved_); }
  FastGatherGuard(const FastGatherGuard&) = delete;
  FastGatherGuard& operator=(const FastGatherGuard&) = delete;

 private:
  bool saved_;
};

template <class Fn>
void ForEachPaintPath(Fn&& fn) {
  FastGatherGuard guard;
  ForEachSimdLevel([&](SimdLevel level) {
    if (level != SimdLevel::AVX2) {
      SetFastGather(false);
      fn(PaintPath{level, false});
      return;
    }
    for (const bool hw : {false, true}) {
      SetFastGather(hw);
      fn(PaintPath{level, hw});
    }
  });
}
