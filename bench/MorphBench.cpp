// One pass of 3 x 3 dilation and of erosion on 1400 x 1050 BGRA motion images, ours at each vector
// level beside cv::dilate / cv::erode with a 3 x 3 rectangle and beside memcpy of the image.
//
// Dilation runs on the motion image of the frame pair (opaque black with about 10 % of its pixels
// in the marker colour, scattered). Erosion runs on that image after one dilation, as in the
// program with both options on (a closing): eroding the raw scattered pixels would leave an all
// black image, a result so trivial that the check below could not tell a wrong kernel from a
// right one.
//
// Ours works in place, and a few passes on its own result would turn the image into an almost
// all-marker (dilation) or all-black (erosion) one. Every row therefore restores its input before
// each call, outside the timed interval (see TimeEachCall), and OpenCV, which writes into a
// separate output, restores its input the same way so that both start from the same cache state.
//
// On an image of black and one marker colour, the bytewise OR and AND over the neighbourhood that
// ours computes equal the bytewise maximum and minimum that OpenCV computes, so both do the same
// work; CheckResult compares the inner pixels (ours keeps its own border rule and carries the
// fourth byte differently, so the border and the fourth byte are left out).
#include <opencv2/imgproc.hpp>

#include "BenchImages.h"
#include "rast/RastProcess.h"

namespace {

using namespace bench;

enum class Morph { Dilation, Erosion };

struct MorphWork {
  cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
  // OpenCV's side, in its own layout: the two inputs, the input of a call and the output.
  cv::Mat cvMotion, cvDilated, cvImage, cvOutput;
  // Ours: the erosion input (the pixels of cvDilated), the input of a call and its result, and
  // memcpy's destination.
  TBitmap dilated, image, output;

  MorphWork()
      : cvMotion(OwnMat(Images().motion)),
        cvImage(cvMotion.clone()),
        cvOutput(cvMotion.clone()),
        dilated(Images().motion),
        image(Images().motion),
        output(Images().motion) {
    cv::dilate(cvMotion, cvDilated, kernel);
    cv::Mat target = AsMat(dilated);
    cvDilated.copyTo(target);
  }
};

MorphWork& Work() {
  static MorphWork work;
  return work;
}

// Each row restores the input of its own side before each call.
void RestoreOurs(Morph morph) {
  MorphWork& w = Work();
  CopyPixels(w.image, morph == Morph::Dilation ? Images().motion : w.dilated);
}

void RestoreOpenCv(Morph morph) {
  MorphWork& w = Work();
  CopyPixels(w.cvImage, morph == Morph::Dilation ? w.cvMotion : w.cvDilated);
}

bool Ours(Morph morph) {
  TBitmap* bmp = &Work().image;
  return morph == Morph::Dilation ? RastProcessor().Dilation_TBitmap32(bmp, 1)
                                  : RastProcessor().Erosion_TBitmap32(bmp, 1);
}

void OpenCv(Morph morph) {
  MorphWork& w = Work();
  if (morph == Morph::Dilation) {
    cv::dilate(w.cvImage, w.cvOutput, w.kernel);
  } else {
    cv::erode(w.cvImage, w.cvOutput, w.kernel);
  }
}

// Runs both sides on their input; the inner pixels of their results must agree.
bool CheckResult(benchmark::State& state, Morph morph) {
  MorphWork& w = Work();
  RestoreOpenCv(morph);
  OpenCv(morph);
  RestoreOurs(morph);
  if (!Ours(morph)) {
    state.SkipWithError("our morphology routine refused the image");
    return false;
  }
  if (!SamePixels(AsMat(w.image), w.cvOutput, 1, 1, kWidth - 1, kHeight - 1, false)) {
    state.SkipWithError("ours and OpenCV differ on the inner pixels");
    return false;
  }
  return true;
}

void BM_MorphOurs(benchmark::State& state, Morph morph, SimdLevel level) {
  SimdLevelGuard scope(level);
  if (!CheckResult(state, morph)) return;
  TimeEachCall(
      state, [morph] { RestoreOurs(morph); },
      [morph] {
        bool ok = Ours(morph);
        benchmark::DoNotOptimize(ok);
      });
}

void BM_MorphOpenCv(benchmark::State& state, Morph morph) {
  if (!CheckResult(state, morph)) return;
  TimeEachCall(
      state, [morph] { RestoreOpenCv(morph); }, [morph] { OpenCv(morph); });
}

// A 3 x 3 morphology must read the image once and write it once: one memcpy of the image.
void BM_MorphMemcpy(benchmark::State& state, Morph morph) {
  MorphWork& w = Work();
  TimeEachCall(
      state, [morph] { RestoreOurs(morph); },
      [&w] {
        std::memcpy(w.output.Bits(), w.image.Bits(), w.image.ByteCount());
        benchmark::ClobberMemory();
      });
}

void RegisterFamily(const char* family, Morph morph) {
  for (const OursVariant& v : kOursVariants) {
    const SimdLevel level = v.level;
    RegisterRow(family, v.name, [morph, level](benchmark::State& s) { BM_MorphOurs(s, morph, level); });
  }
  RegisterRow(family, "opencv", [morph](benchmark::State& s) { BM_MorphOpenCv(s, morph); });
  RegisterRow(family, "memcpy", [morph](benchmark::State& s) { BM_MorphMemcpy(s, morph); });
}

const bool kRegistered = [] {
  RegisterFamily("BM_Dilation", Morph::Dilation);
  RegisterFamily("BM_Erosion", Morph::Erosion);
  return true;
}();

}  // namespace
