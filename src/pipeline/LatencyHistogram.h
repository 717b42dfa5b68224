// The time from a frame's arrival to its count, kept as a histogram of whole milliseconds so that a
// run of days costs no more memory than a run of seconds. Times past the last bucket count in it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

class TLatencyHistogram {
 public:
  static constexpr int kBuckets = 10001;  // 0 .. 10000 ms

  void Add(int64_t ms) {
    const int64_t clamped = std::clamp<int64_t>(ms, 0, kBuckets - 1);
    ++counts_[static_cast<size_t>(clamped)];
    ++count_;
    max_ = std::max(max_, std::max<int64_t>(ms, 0));
  }
  uint64_t Count() const { return count_; }
  int64_t Max() const { return max_; }
  // The smallest time at or below which `share` (0..1) of the frames were counted; 0 when empty.
  int64_t Percentile(double share) const {
    if (count_ == 0) return 0;
    const double wanted = std::clamp(share, 0.0, 1.0) * static_cast<double>(count_);
    uint64_t seen = 0;
    for (int i = 0; i < kBuckets; ++i) {
      seen += counts_[static_cast<size_t>(i)];
      if (static_cast<double>(seen) >= wanted && seen > 0) return i;
    }
    return kBuckets - 1;
  }

 private:
  std::array<uint64_t, kBuckets> counts_{};
  uint64_t count_ = 0;
  int64_t max_ = 0;
};
