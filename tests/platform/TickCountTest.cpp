#include "platform/TickCount.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

uint32_t SteadyMsLow32() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

}  // namespace

// The tick count is the steady clock's milliseconds, wrapped to 32 bits: a reading of the steady
// clock taken between two tick counts lies between them (as unsigned differences, so a wrap in
// between does not matter).
TEST(TickCount, IsTheSteadyClockInMillisecondsWrappedTo32Bits) {
  const uint32_t before = TickCount();
  const uint32_t steady = SteadyMsLow32();
  const uint32_t after = TickCount();
  EXPECT_LE(static_cast<uint32_t>(steady - before), static_cast<uint32_t>(after - before));
  EXPECT_LT(static_cast<uint32_t>(after - before), 1000u);
}

TEST(TickCount, ElapsedTimeGrowsWithTheWait) {
  const uint32_t start = TickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(25));
  const uint32_t elapsed = TickCount() - start;
  // A lower bound only: the sleep lasts at least 25 ms, and the clock is read in whole ms.
  EXPECT_GE(elapsed, 24u);
}
