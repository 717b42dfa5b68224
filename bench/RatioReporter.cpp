/*
 * Collects the benchmark results as the console reporter prints them, and after the run prints per
 * kernel family the ratios ours/opencv and ours/memcpy. ReportRuns fills rows_ (keyed by the full
 * "family/variant" name) and families_. ValueOf reads a row back through a pointer to the chosen
 * Measure, either real time or the fastest call. Finalize prints two tables from them before the
 * base reporter finishes; families listed in kTargets are also judged against their target ratios.
 */
#include "RatioReporter.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <ostream>

namespace {

// What each kernel must reach at the vector level the program uses: ours / OpenCV and
// ours / memcpy at most these (0: no target).
struct Target {
  const char* family;
  const char* label;
  double maxVsOpenCv;
  double maxVsMemcpy;
};

// The order of this table is the order of the families in the printed tables (see TargetRank).
constexpr Target kTargets[] = {
    {"BM_Difference", "difference", 0.25, 3.0},
    {"BM_Dilation", "dilation", 1.0, 0},
    {"BM_Erosion", "erosion", 1.0, 0},
    {"BM_Extraction", "extraction", 0.5, 0},
    {"BM_Reduce1400", "reduce_1400", 1.0, 0},
    {"BM_Reduce480", "reduce_480", 1.0, 0},
    {"BM_Show", "show", 1.0, 0},
    {"BM_Blend", "blend", 0.5, 0},
    {"BM_Frame1400", "frame_1400", 0.5, 0},
    {"BM_Frame480", "frame_480", 0, 1.0},
};

const Target* TargetOf(const std::string& family) {
  for (const Target& t : kTargets) {
    if (family == t.family) return &t;
  }
  return nullptr;
}

size_t TargetRank(const std::string& family) {
  const Target* t = TargetOf(family);
  // Unknown families all get one rank past the last known one, so the stable sort keeps them in
  // arrival order after the known ones.
  return t ? static_cast<size_t>(t - kTargets) : std::size(kTargets);
}

std::string Label(const std::string& family) {
  if (const Target* t = TargetOf(family)) return t->label;
  // For example "BM_Foo" with no target prints as "Foo".
  return family.rfind("BM_", 0) == 0 ? family.substr(3) : family;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  // With an even count the two middle values are averaged: {1, 3, 5, 7} gives (3 + 5) / 2 = 4.
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string Format(const char* fmt, double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, fmt, value);
  return buf;
}

std::string Ratio(double ours, double peer) {
  // A missing value is -1, so either side being non-positive prints "n/a ", which is four
  // characters like "0.25" and keeps the columns aligned.
  return ours > 0 && peer > 0 ? Format("%.2f", ours / peer) : "n/a ";
}

std::string Pad(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// Our rows of a kernel and how the table labels them: the level the program uses first.
struct OursRow {
  const char* variant;
  const char* label;
};
constexpr OursRow kOursRows[] = {{"ours", ""}, {"ours_sse2", "  sse2"}, {"ours_scalar", "  scalar"}};

}  // namespace

// The median aggregate, set only when repetitions ran, takes precedence over the median of the
// single runs; -1 means nothing was recorded.
double RatioReporter::Measure::Value() const {
  if (median > 0) return median;
  return values.empty() ? -1 : Median(values);
}

void RatioReporter::ReportRuns(const std::vector<Run>& reports) {
  // With repetitions, the console shows each row's median and its coefficient of variation, which
  // is what the tables use and how far to trust it; the mean and the standard deviation add
  // nothing to read. A file reporter (--benchmark_out) still receives everything.
  std::vector<Run> shown;
  for (const Run& run : reports) {
    if (run.run_type != Run::RT_Aggregate || run.aggregate_name == "median" || run.aggregate_name == "cv") {
      shown.push_back(run);
    }
  }
  ConsoleReporter::ReportRuns(shown);
  for (const Run& run : reports) {
    if (run.error_occurred) continue;
    const std::string& name = run.run_name.function_name;
    const size_t slash = name.find('/');
    if (slash == std::string::npos) continue;
    const bool aggregate = run.run_type == Run::RT_Aggregate;
    if (aggregate && run.aggregate_name != "median") continue;

    Row& row = rows_[name];
    // Divides by the unit's multiplier, so every row is held in seconds whatever time unit it
    // reported.
    const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    const auto counter = run.counters.find(kFastestCounter);
    // -1 marks a run without the fastest-call counter; the factor 1e-6 brings it to seconds like
    // the time.
    const double fastest = counter == run.counters.end() ? -1 : counter->second.value * 1e-6;
    if (aggregate) {
      row.time.median = seconds;
      row.fastest.median = fastest;
    } else {
      row.time.values.push_back(seconds);
      // Runs without the counter add nothing, so the fastest median is taken only over runs that
      // had it.
      if (fastest > 0) row.fastest.values.push_back(fastest);
    }
    const std::string family = name.substr(0, slash);
    if (std::find(families_.begin(), families_.end(), family) == families_.end()) {
      families_.push_back(family);
      // Known kernels in the order of kTargets (random interleaving shuffles the runs), then others.
      std::stable_sort(families_.begin(), families_.end(), [](const std::string& a, const std::string& b) {
        return TargetRank(a) < TargetRank(b);
      });
    }
  }
}

double RatioReporter::ValueOf(const std::string& family, const char* variant, Pick pick) const {
  const auto it = rows_.find(family + "/" + variant);
  // pick selects the time or the fastest Measure of the row, so one lookup serves both tables.
  return it == rows_.end() ? -1 : (it->second.*pick).Value();
}

void RatioReporter::PrintTable(std::ostream& out, Pick pick, bool withTargets) const {
  for (const std::string& family : families_) {
    const Target* target = withTargets ? TargetOf(family) : nullptr;
    const double opencv = ValueOf(family, "opencv", pick);
    const double copy = ValueOf(family, "memcpy", pick);
    bool first = true;
    for (const OursRow& row : kOursRows) {
      const double ours = ValueOf(family, row.variant, pick);
      if (ours < 0) continue;
      // Only the first entry, the level the program uses, is compared with the target; the other
      // levels print their ratios alone.
      const bool atBestLevel = &row == &kOursRows[0];
      std::string line = Pad(first ? Label(family) + row.label : row.label, 12);
      line += "ours/opencv " + Ratio(ours, opencv) + "  ours/memcpy " + Ratio(ours, copy);
      if (atBestLevel && target) {
        std::string targets;
        bool met = true, measured = true;
        if (target->maxVsOpenCv > 0) {
          targets += "<= " + Format("%.2f", target->maxVsOpenCv) + " opencv";
          measured = measured && opencv > 0;
          met = met && ours / opencv <= target->maxVsOpenCv;
        }
        if (target->maxVsMemcpy > 0) {
          targets += std::string(targets.empty() ? "" : ", ") + "<= " + Format("%.1f", target->maxVsMemcpy) +
                     " memcpy";
          measured = measured && copy > 0;
          met = met && ours / copy <= target->maxVsMemcpy;
        }
        // A missing peer leaves the ratio negative and so "met", which is why measured is tested
        // first.
        line += "  (target " + targets + ")  " + (!measured ? "peer not run" : met ? "met" : "MISSED");
      }
      out << line << '\n';
      first = false;
    }
    // first still being true means no ours variant of this family has a value.
    if (first) out << Pad(Label(family), 12) << "ours did not run\n";
  }
}

void RatioReporter::PrintRatios(std::ostream& out) const {
  if (families_.empty()) return;
  out << "\nratio ours/peer, real time per call (lower is better; targets hold for the first line of each "
         "kernel)\n";
  PrintTable(out, &Row::time, true);
  out << "\nratio ours/peer, fastest call of each row (less disturbed by a busy machine)\n";
  PrintTable(out, &Row::fastest, false);
  out << "(Time is the timed call alone; the CPU column also counts the untimed restore of the input.)\n";
}

void RatioReporter::Finalize() {
  // The tables come after all rows, before the base reporter's own finish.
  PrintRatios(GetOutputStream());
  ConsoleReporter::Finalize();
}
