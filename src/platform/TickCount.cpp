#include "platform/TickCount.h"

#include <chrono>

uint32_t TickCount() {
  const auto sinceEpoch = std::chrono::steady_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count();
  // Keeping the low 32 bits is the wrap: differences of two readings are taken modulo 2^32.
  return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}
