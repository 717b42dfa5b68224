#include "pipeline/LatencyHistogram.h"

#include <gtest/gtest.h>

TEST(LatencyHistogram, PercentilesMaximumAndTheLastBucket) {
  TLatencyHistogram h;
  EXPECT_EQ(h.Count(), 0u);
  EXPECT_EQ(h.Percentile(0.5), 0);
  for (int ms = 1; ms <= 100; ++ms)
    h.Add(ms);
  h.Add(-5);     // a clock that stepped back counts as 0
  h.Add(50000);  // beyond the last bucket: counted there, the maximum kept exactly
  EXPECT_EQ(h.Count(), 102u);
  EXPECT_EQ(h.Percentile(0.0), 0);
  EXPECT_EQ(h.Percentile(0.5), 50);
  EXPECT_EQ(h.Percentile(0.95), 96);
  EXPECT_EQ(h.Percentile(1.0), TLatencyHistogram::kBuckets - 1);
  EXPECT_EQ(h.Max(), 50000);
}
