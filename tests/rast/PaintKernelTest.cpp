// The painter's row kernels called directly, every table the processor can run against the scalar
// one: the gather copy and the blend row over column tables that steer the AVX2 fetch into each of
// its forms (a block of 16 pixels picked by permutation, the block pulled back from the end of the
// row, eight pixels spread too wide for a block, a mirrored table) at their boundaries and at widths
// that leave tails. The image row is a buffer of exactly its pixels, so a fetch that reads past the
// row shows under the address sanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/Simd.h"
#include "rast/RastPaintKernels.h"

namespace {

struct Table {
  const char* name;
  const qx::PaintKernels* kernels;
};

// The vector tables this processor can run.
std::vector<Table> VectorTables() {
  std::vector<Table> tables{{"sse2", &qx::sse2::kPaintKernels}};
  if (DetectedSimdLevel() == SimdLevel::AVX2) {
    tables.push_back({"avx2", &qx::avx2::kPaintKernels});
    tables.push_back({"avx2+gather", &qx::avx2::kPaintKernelsHwGather});
  }
  return tables;
}

// A column table of n entries for an image row of w pixels; every entry in [0, w).
struct Pattern {
  const char* name;
  std::function<int32_t(int32_t i, int32_t w, std::mt19937& rng)> col;
};

int32_t Clamp(double c, int32_t w) {
  return static_cast<int32_t>(std::clamp(c, 0.0, static_cast<double>(w - 1)));
}

// Canvas column i of a scaled fit shows image column floor((i + 0.5) * step).
Pattern Scaled(const char* name, double step) {
  return {name,
          [step](int32_t i, int32_t w, std::mt19937&) { return Clamp(std::floor((i + 0.5) * step), w); }};
}

const Pattern kPatterns[] = {
    Scaled("enlarged 3.4x", 0.296),
    Scaled("enlarged 1.37x", 0.73),
    Scaled("slightly enlarged", 0.97),
    Scaled("scale 1", 1.0),
    Scaled("reduced 1.37x", 1.371),
    // Eight pixels span 14 columns (a block) or 16 (spread), alternating with the phase.
    Scaled("reduced 2x", 2.0),
    Scaled("reduced 2.2x", 2.2),
    Scaled("reduced 4x", 4.0),
    // Every group of eight spans exactly 15 columns: the widest block.
    {"span 15",
     [](int32_t i, int32_t w, std::mt19937&) { return Clamp((i / 8) * 16 + (i % 8 == 7 ? 15 : i % 8), w); }},
    // One column more: the narrowest spread.
    {"span 16",
     [](int32_t i, int32_t w, std::mt19937&) { return Clamp((i / 8) * 17 + (i % 8 == 7 ? 16 : i % 8), w); }},
    // The last pixels of the row: the block must start before the first column named.
    {"row end", [](int32_t i, int32_t w, std::mt19937&) { return Clamp(w - 1 - (i % 5), w); }},
    {"last pixel", [](int32_t, int32_t w, std::mt19937&) { return w - 1; }},
    {"first pixel", [](int32_t, int32_t, std::mt19937&) { return 0; }},
    // A mirrored view: columns that fall within the group.
    {"mirrored", [](int32_t i, int32_t w, std::mt19937&) { return Clamp(w - 1 - std::floor(i * 0.7), w); }},
    {"random", [](int32_t, int32_t w, std::mt19937& rng) { return static_cast<int32_t>(rng() % w); }},
    // Close together but out of order within a block.
    {"shuffled block",
     [](int32_t i, int32_t w, std::mt19937& rng) {
       return Clamp((i / 8) * 9 + static_cast<int32_t>(rng() % 16), w);
     }},
};

struct Row {
  std::vector<uint8_t> src;   // exactly w pixels
  std::vector<int32_t> cols;  // exactly n entries
  std::vector<uint8_t> dst;   // exactly n pixels
};

Row MakeRow(const Pattern& p, int32_t w, int32_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Row r;
  r.src.resize(4 * static_cast<size_t>(w));
  for (auto& b : r.src)
    b = static_cast<uint8_t>(rng());
  r.cols.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i)
    r.cols[i] = p.col(i, w, rng);
  r.dst.resize(4 * static_cast<size_t>(n));
  for (auto& b : r.dst)
    b = static_cast<uint8_t>(rng());
  // A few image pixels of the transparent colour, so the blend skips some.
  for (int32_t i = 0; i < w; i += 3) {
    r.src[4 * i] = 9;
    r.src[4 * i + 1] = 8;
    r.src[4 * i + 2] = 7;
  }
  return r;
}

constexpr int32_t kWidths[] = {1, 8, 15, 16, 17, 24, 40, 157};
constexpr int32_t kCounts[] = {0, 1, 7, 8, 9, 15, 16, 17, 61};

TEST(PaintKernels, GatherCopyMatchesScalarOnEveryColumnPattern) {
  int cases = 0;
  for (const Table& t : VectorTables()) {
    for (const Pattern& p : kPatterns) {
      for (const int32_t w : kWidths) {
        for (const int32_t n : kCounts) {
          Row want = MakeRow(p, w, n, static_cast<uint32_t>(w * 131 + n));
          Row got = want;
          qx::scalar::CopyGather32(want.dst.data(), want.src.data(), want.cols.data(), n, w);
          t.kernels->copyGather32(got.dst.data(), got.src.data(), got.cols.data(), n, w);
          ASSERT_EQ(got.dst, want.dst) << t.name << " " << p.name << " width " << w << " n " << n;
          ++cases;
        }
      }
    }
  }
  EXPECT_GT(cases, 0);
}

TEST(PaintKernels, GatheredBlendMatchesScalarOnEveryColumnPattern) {
  const TBGR24 trans{9, 8, 7};
  int cases = 0;
  for (const Table& t : VectorTables()) {
    for (const Pattern& p : kPatterns) {
      for (const int32_t w : kWidths) {
        for (const int32_t n : kCounts) {
          for (const uint8_t alpha : {uint8_t{0}, uint8_t{100}, uint8_t{255}}) {
            for (const TBGR24* tr : {static_cast<const TBGR24*>(nullptr), &trans}) {
              Row want = MakeRow(p, w, n, static_cast<uint32_t>(w * 137 + n));
              Row got = want;
              qx::scalar::BlendRow32(want.dst.data(), want.src.data(), want.cols.data(), n, w, alpha, tr);
              t.kernels->blendRow32(got.dst.data(), got.src.data(), got.cols.data(), n, w, alpha, tr);
              ASSERT_EQ(got.dst, want.dst) << t.name << " " << p.name << " width " << w << " n " << n
                                           << " alpha " << int(alpha) << (tr ? " transparent" : "");
              ++cases;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(cases, 0);
}

}  // namespace
