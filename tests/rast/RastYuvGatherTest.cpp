// The byte gather of the sampled YUV paint called directly: every table the processor can run
// against out[i] = row[at[i]], over offset tables shaped like each layout's (luma, subsampled
// chroma, interleaved pairs, packed macropixels) at the column ratios a fit produces, widths that
// leave tails, first columns near the row's start and mirrored tables. Each row lies between two
// inaccessible pages and ends at its largest offset, so a load before the row or past its last
// sampled byte faults.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Simd.h"
#include "rast/RastYuvGather.h"

namespace {

struct Table {
  const char* name;
  const qx::YuvGatherKernels* kernels;
};

std::vector<Table> Tables() {
  std::vector<Table> tables{{"scalar", &qx::scalar::kYuvGatherKernels},
                            {"sse2", &qx::sse2::kYuvGatherKernels}};
  if (DetectedSimdLevel() == SimdLevel::AVX2) tables.push_back({"avx2", &qx::avx2::kYuvGatherKernels});
  return tables;
}

// Readable bytes with an inaccessible page on each side. The row is placed flush against the page
// after it (Tail) or the page before it (Head).
class GuardedRow {
 public:
  enum Place { Head, Tail };
  GuardedRow(size_t bytes, Place place) : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    const size_t inner = (bytes + page_ - 1) / page_ * page_;
    size_ = inner + 2 * page_;
    void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
    if (base_ == nullptr) return;
    mprotect(base_, page_, PROT_NONE);
    mprotect(base_ + page_ + inner, page_, PROT_NONE);
    row_ = place == Head ? base_ + page_ : base_ + page_ + inner - bytes;
    // Bytes that differ from their neighbours and do not repeat every 256, so a wrong offset shows.
    for (size_t j = 0; j < bytes; ++j)
      row_[j] = static_cast<uint8_t>((j * 2654435761u) >> 13);
  }
  ~GuardedRow() {
    if (base_ != nullptr) munmap(base_, size_);
  }
  GuardedRow(const GuardedRow&) = delete;
  GuardedRow& operator=(const GuardedRow&) = delete;
  const uint8_t* row() const { return row_; }

 private:
  size_t page_;
  size_t size_ = 0;
  uint8_t* base_ = nullptr;
  uint8_t* row_ = nullptr;
};

// Where a pixel at plane column x has its byte, per layout and plane.
struct Layout {
  const char* name;
  int32_t (*at)(int32_t x);
};
const Layout kLayouts[] = {
    {"luma", [](int32_t x) { return x; }},
    {"chroma 4:2:x", [](int32_t x) { return x >> 1; }},
    {"NV12 U", [](int32_t x) { return x & ~1; }},
    {"NV12 V", [](int32_t x) { return (x & ~1) + 1; }},
    {"YUYV Y", [](int32_t x) { return 2 * x; }},
    {"YUYV U", [](int32_t x) { return 2 * (x & ~1) + 1; }},
    {"YUYV V", [](int32_t x) { return 2 * (x & ~1) + 3; }},
    {"UYVY Y", [](int32_t x) { return 2 * x + 1; }},
};

// The plane columns of n samples taken every `ratio` columns from x0, as a fit picks them;
// mirrored: the same columns right to left.
std::vector<int32_t> Columns(int32_t x0, double ratio, int32_t n, bool mirrored) {
  std::vector<int32_t> cols(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i)
    cols[static_cast<size_t>(i)] = x0 + static_cast<int32_t>(i * ratio);
  if (mirrored) std::reverse(cols.begin(), cols.end());
  return cols;
}

TEST(RastYuvGather, EveryTableGathersWhatTheOffsetsName) {
  const double ratios[] = {1.0, 1.2, 1.5, 1.99, 2.0, 3.0, 4.0, 5.5};
  const int32_t widths[] = {1, 15, 16, 17, 31, 33, 47, 427, 481};
  const int32_t firsts[] = {0, 1, 7, 640};
  qx::YuvGatherTable plan;
  for (const Layout& layout : kLayouts) {
    for (const double ratio : ratios) {
      for (const int32_t n : widths) {
        for (const int32_t x0 : firsts) {
          for (const bool mirrored : {false, true}) {
            std::vector<int32_t> at = Columns(x0, ratio, n, mirrored);
            for (int32_t& a : at)
              a = layout.at(a);
            const int32_t last = *std::max_element(at.begin(), at.end());
            qx::PlanYuvGather(at.data(), n, plan);
            for (const GuardedRow::Place place : {GuardedRow::Head, GuardedRow::Tail}) {
              GuardedRow guarded(static_cast<size_t>(last) + 1, place);
              ASSERT_NE(guarded.row(), nullptr);
              const uint8_t* row = guarded.row();
              std::vector<uint8_t> want(static_cast<size_t>(n));
              for (int32_t i = 0; i < n; ++i)
                want[static_cast<size_t>(i)] = row[at[static_cast<size_t>(i)]];
              for (const Table& t : Tables()) {
                SCOPED_TRACE(std::string(layout.name) + " ratio " + std::to_string(ratio) + " n " +
                             std::to_string(n) + " from " + std::to_string(x0) +
                             (mirrored ? " mirrored" : "") + (place == GuardedRow::Head ? " head" : " tail") +
                             " " + t.name);
                // A byte past the n outputs must stay as it was.
                std::vector<uint8_t> got(static_cast<size_t>(n) + 32, 0xA5);
                t.kernels->gather(row, at.data(), n, plan.Plan(), got.data());
                ASSERT_EQ(0, std::memcmp(got.data(), want.data(), want.size()));
                ASSERT_TRUE(std::all_of(got.begin() + n, got.end(), [](uint8_t b) { return b == 0xA5; }));
              }
            }
          }
        }
      }
    }
  }
}

// A plan reused for a new table of the same length (the scratch keeps one) is rebuilt completely:
// the gather through it follows the new offsets, including blocks that now fall back.
TEST(RastYuvGather, ReplanningFollowsTheNewOffsets) {
  const int32_t n = 100;
  GuardedRow guarded(4096, GuardedRow::Tail);
  ASSERT_NE(guarded.row(), nullptr);
  qx::YuvGatherTable plan;
  for (const double ratio : {1.5, 9.0, 1.0, 3.0}) {
    std::vector<int32_t> at = Columns(5, ratio, n, false);
    at.back() = 4095;  // every row ends at its last sampled byte
    qx::PlanYuvGather(at.data(), n, plan);
    for (const Table& t : Tables()) {
      SCOPED_TRACE(std::to_string(ratio) + " " + t.name);
      std::vector<uint8_t> got(static_cast<size_t>(n));
      t.kernels->gather(guarded.row(), at.data(), n, plan.Plan(), got.data());
      for (int32_t i = 0; i < n; ++i)
        ASSERT_EQ(got[static_cast<size_t>(i)], guarded.row()[at[static_cast<size_t>(i)]]) << i;
    }
  }
}

// The plan leaves to the byte-by-byte path only blocks that span more than four loads or whose
// window cannot end at the row's last byte without starting before the row; every block of a fit's
// ordinary ratios is shuffled.
TEST(RastYuvGather, PlansShuffleEveryBlockOfOrdinaryRatios) {
  struct Case {
    double ratio;
    int32_t x0;
    int32_t segments;  // of every block; 0: byte by byte
  };
  const Case cases[] = {
      {1.0, 0, 1}, {1.0, 3, 1}, {1.5, 0, 2}, {2.0, 0, 2}, {3.0, 0, 3}, {4.0, 9, 4}, {4.3, 0, 0}, {6.0, 0, 0},
  };
  qx::YuvGatherTable plan;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ratio) + " from " + std::to_string(c.x0));
    const int32_t n = 170;  // ten blocks and one over the last 16 outputs
    const std::vector<int32_t> at = Columns(c.x0, c.ratio, n, false);
    qx::PlanYuvGather(at.data(), n, plan);
    for (int32_t b = 0; b < qx::YuvGatherBlocks(n); ++b) {
      const qx::YuvGatherBlock& block = plan.blocks[static_cast<size_t>(b)];
      ASSERT_EQ(block.segments, c.segments) << b;
      if (block.segments == 0) continue;
      // The window covers the block and ends no later than the largest offset.
      const int32_t* a = at.data() + qx::YuvGatherBlockStart(b, n);
      EXPECT_LE(block.base, *std::min_element(a, a + qx::kYuvGatherBlock));
      EXPECT_GE(block.base, 0);
      EXPECT_LE(block.base + 16 * block.segments, at.back() + 1);
    }
  }
}

}  // namespace
