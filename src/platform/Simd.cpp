#include "platform/Simd.h"

#include <atomic>

namespace {

SimdLevel Detect() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return SimdLevel::AVX2;
  return SimdLevel::SSE2;
#else
  return SimdLevel::Scalar;
#endif
}

std::atomic<int>& Active() {
  static std::atomic<int> level{static_cast<int>(Detect())};
  return level;
}

}  // namespace

SimdLevel DetectedSimdLevel() {
  static const SimdLevel detected = Detect();
  return detected;
}

SimdLevel ActiveSimdLevel() {
  return static_cast<SimdLevel>(Active().load(std::memory_order_relaxed));
}

SimdLevel SetSimdLevel(SimdLevel level) {
  if (static_cast<int>(level) > static_cast<int>(DetectedSimdLevel())) level = DetectedSimdLevel();
  Active().store(static_cast<int>(level), std::memory_order_relaxed);
  return level;
}

const char* SimdLevelName(SimdLevel level) {
  switch (level) {
    case SimdLevel::Scalar:
      return "scalar";
    case SimdLevel::SSE2:
      return "sse2";
    case SimdLevel::AVX2:
      return "avx2";
  }
  return "?";
}
