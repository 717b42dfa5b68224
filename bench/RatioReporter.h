// The console reporter of qx_bench: prints the usual table and, at the end, how each of our kernels
// compares with its peers measured in the same run (ours / OpenCV, ours / memcpy), against the
// targets we hold them to.
//
// Rows are paired by name: "<family>/<variant>", the variants being ours, ours_sse2, ours_scalar,
// opencv and memcpy. The main table uses the real time per call of each row (the timed call alone;
// see BenchImages.h), the median of the repetitions when there are several. A second table uses
// each row's fastest call (the kFastestCounter counter), which a busy machine disturbs less.
#pragma once

#include <benchmark/benchmark.h>

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

// The counter in which each row reports its fastest call, in microseconds.
inline constexpr char kFastestCounter[] = "fastest_us";

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  using benchmark::ConsoleReporter::ConsoleReporter;

  void ReportRuns(const std::vector<Run>& reports) override;
  void Finalize() override;

  // The ratio tables for what has been reported so far.
  void PrintRatios(std::ostream& out) const;

 private:
  // One measure of a row: one value per repetition, and the library's median when it computed one.
  struct Measure {
    std::vector<double> values;
    double median = -1;
    double Value() const;  // negative when the row did not run
  };
  struct Row {
    Measure time;     // seconds per call
    Measure fastest;  // seconds, the fastest call
  };
  using Pick = const Measure Row::*;

  double ValueOf(const std::string& family, const char* variant, Pick pick) const;
  void PrintTable(std::ostream& out, Pick pick, bool withTargets) const;

  std::map<std::string, Row> rows_;    // by "<family>/<variant>"
  std::vector<std::string> families_;  // known kernels first, in a fixed order
};
