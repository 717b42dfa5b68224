// Runs every benchmark of the project. OpenCV is held to one thread so that each peer row measures
// the same single-threaded work as ours.
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include "platform/Simd.h"

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  benchmark::AddCustomContext("qx_simd", SimdLevelName(ActiveSimdLevel()));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
