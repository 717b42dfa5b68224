// Runs every benchmark of the project and ends with the ratio table (RatioReporter). OpenCV is held
// to one thread so that each peer row measures the same single-threaded work as ours.
//
// Defaults keep a full run under a minute on the development machine; any of them can be given on
// the command line, where a later flag wins. With --benchmark_format other than console the
// library's own reporter is used and no ratio table is printed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "platform/Simd.h"

namespace {

// Five short repetitions of every row, run in random order so that a burst of load from elsewhere
// spreads over all rows instead of landing on one; the tables use the median of the five.
const char* const kDefaultFlags[] = {
    "--benchmark_min_time=0.1",
    "--benchmark_repetitions=5",
    "--benchmark_enable_random_interleaving=true",
    "--benchmark_report_aggregates_only=true",
};

bool WantsConsole(int argc, char** argv) {
  const char* format = "console";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--benchmark_format=", 19) == 0) format = argv[i] + 19;
  }
  return std::strcmp(format, "console") == 0;
}

bool WantsColour(int argc, char** argv) {
  bool colour = isatty(STDOUT_FILENO) != 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--benchmark_color=", 18) == 0) {
      const char* v = argv[i] + 18;
      colour = std::strcmp(v, "true") == 0 || std::strcmp(v, "yes") == 0 ||
               (std::strcmp(v, "auto") == 0 && isatty(STDOUT_FILENO) != 0);
    }
  }
  return colour;
}

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  benchmark::AddCustomContext("qx_simd", SimdLevelName(ActiveSimdLevel()));
  benchmark::AddCustomContext("opencv", std::string(CV_VERSION) + ", " + std::to_string(cv::getNumThreads()) +
                                            " thread(s), IPP " + (cv::ipp::useIPP() ? "on" : "off"));

  std::vector<char*> args;
  args.push_back(argv[0]);
  for (const char* flag : kDefaultFlags)
    args.push_back(const_cast<char*>(flag));
  for (int i = 1; i < argc; ++i)
    args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);

  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  if (WantsConsole(argc, argv)) {
    RatioReporter reporter(WantsColour(argc, argv) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                   : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } else {
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  return 0;
}
