/*
 * Works out once which vector level the processor supports and whether its AVX2 gather is fast,
 * and keeps the level and gather choice the kernels use now in two atomics that tests and
 * benchmarks can change. Each detected answer is cached in a function-local static on its first
 * call. Each active value starts from detection on its first use. The setters clamp what they
 * store: the level never goes above the detected one, and the gather choice is never true without
 * AVX2. Loads and stores are relaxed, so a change in one thread is not ordered with any other
 * memory.
 */
#include "platform/Simd.h"

#include <atomic>
#include <fstream>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>

#include <cstring>
#endif

namespace {

// On x86 builds the answer is AVX2 or SSE2, never Scalar; other targets always get Scalar.
SimdLevel Detect() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return SimdLevel::AVX2;
  return SimdLevel::SSE2;
#else
  return SimdLevel::Scalar;
#endif
}

// The level is kept as an int inside the atomic and initialised by its own Detect() call on first
// use.
std::atomic<int>& Active() {
  static std::atomic<int> level{static_cast<int>(Detect())};
  return level;
}

#if defined(__x86_64__) || defined(__i386__)

// Haswell and Broadwell: the first cores with AVX2, whose gather is microcoded and slow.
bool IsHaswellOrBroadwell(unsigned model) {
  switch (model) {
    case 0x3C:
    case 0x3F:
    case 0x45:
    case 0x46:
    case 0x3D:
    case 0x47:
    case 0x4F:
    case 0x56:
      return true;
    default:
      return false;
  }
}

// The microcode fix for gather data sampling (Skylake to Tiger Lake) makes every gather wait for
// its loads in turn; the kernel says whether it is active.
bool GatherMitigatedByMicrocode() {
  std::ifstream file("/sys/devices/system/cpu/vulnerabilities/gather_data_sampling");
  std::string line;
  // A missing or unreadable file counts as not mitigated; rfind at position 0 is a prefix test.
  return file && std::getline(file, line) && line.rfind("Mitigation: Microcode", 0) == 0;
}

bool DetectFastGather() {
  if (DetectedSimdLevel() != SimdLevel::AVX2) return false;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // Leaf 0 returns the vendor in EBX, EDX, ECX order; the zeroed thirteenth byte ends the string.
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0) return false;
  char vendor[13] = {};
  std::memcpy(vendor, &ebx, 4);
  std::memcpy(vendor + 4, &edx, 4);
  std::memcpy(vendor + 8, &ecx, 4);
  if (std::strcmp(vendor, "GenuineIntel") != 0) return false;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  const unsigned family = (eax >> 8) & 0xF;
  // Example: EAX 0x000306C3 gives family 6 and model 0xC | 0x30 = 0x3C, a Haswell model, so the
  // answer is false.
  const unsigned model = ((eax >> 4) & 0xF) | ((eax >> 12) & 0xF0);
  if (family != 6 || IsHaswellOrBroadwell(model)) return false;
  return !GatherMitigatedByMicrocode();
}

#else

bool DetectFastGather() {
  return false;
}

#endif

std::atomic<bool>& ActiveFastGather() {
  static std::atomic<bool> fast{DetectedFastGather()};
  return fast;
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
  // Example: asking for AVX2 on an SSE2-only processor stores SSE2 and returns it.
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

bool DetectedFastGather() {
  static const bool detected = DetectFastGather();
  return detected;
}

bool FastGather() {
  return ActiveFastGather().load(std::memory_order_relaxed);
}

bool SetFastGather(bool fast) {
  // The vendor and model are not checked here, so true can be forced on any AVX2 processor.
  fast = fast && DetectedSimdLevel() == SimdLevel::AVX2;
  ActiveFastGather().store(fast, std::memory_order_relaxed);
  return fast;
}
