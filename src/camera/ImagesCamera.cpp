#include "camera/ImagesCamera.h"

#include <QDir>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace {

constexpr double kFrameRate = 30.0;

}  // namespace

TImagesCamera::TImagesCamera(const QString& dir) {
  QDir folder(dir);
  if (!folder.exists()) {
    SetFailed("no such folder: " + dir.toStdString());
    return;
  }
  const QStringList filters{"*.png", "*.jpg", "*.jpeg", "*.bmp", "*.ppm"};
  QStringList names = folder.entryList(filters, QDir::Files | QDir::Readable, QDir::NoSort);
  // Plain code-point order: the same on every machine and locale.
  std::sort(names.begin(), names.end());
  for (const QString& name : names)
    files_ << folder.filePath(name);
  if (files_.isEmpty()) {
    SetFailed("no images in " + dir.toStdString());
    return;
  }
  // The size of the first image that can be read (those that cannot are skipped as they come).
  for (const QString& file : std::as_const(files_)) {
    QImageReader reader(file);
    QSize size = reader.size();
    if (!size.isValid()) size = QImage(file).size();
    if (size.isValid() && !size.isEmpty()) {
      first_ = TVideoCaptureSetting{size.width(), size.height(), kFrameRate};
      SetCaptureSetting(first_);
      break;
    }
  }
}

TImagesCamera::~TImagesCamera() {
  StopWorker();
}

void TImagesCamera::SetSlideShow(double imagesPerSecond) {
  if (!(imagesPerSecond > 0)) {
    framesPerImage_ = 0;
    first_.FrameRate = kFrameRate;
  } else {
    // The offers of one image fill its time exactly: n offers at n x rate a second.
    framesPerImage_ = static_cast<uint64_t>(std::max(1.0, std::ceil(kSlideOfferRate / imagesPerSecond)));
    first_.FrameRate = imagesPerSecond * static_cast<double>(framesPerImage_);
  }
  if (first_.Width > 0 && first_.Height > 0) SetCaptureSetting(first_);
}

std::vector<TVideoCaptureSetting> TImagesCamera::AvailableCaptureSettings() const {
  if (first_.Width <= 0 || first_.Height <= 0) return {};
  return {first_};
}

TThreadedCamera::TFrameResult TImagesCamera::MakeFrame(uint64_t index,
                                                       const TVideoCaptureSetting& /*setting*/, TBitmap& out,
                                                       std::string& errorText) {
  const uint64_t count = static_cast<uint64_t>(files_.size());
  const uint64_t framesPerImage = framesPerImage_.load();
  // Frame n is image n (in a slide show, image n / framesPerImage). An image that cannot be read
  // (damaged, not an image, too large) is skipped with a line on stderr and the images after it
  // move up in its place, so one bad file does not end the run.
  for (;;) {
    const uint64_t image = (framesPerImage > 0 ? index / framesPerImage : index) + skipped_;
    if (image >= count) {
      // A slide show keeps its last image on screen; a plain run ends after it.
      if (framesPerImage > 0 && cachedIndex_ >= 0) break;
      if (cachedIndex_ < 0) {
        errorText = "no readable images";
        return TFrameResult::Error;
      }
      errorText = "end of images";
      return TFrameResult::End;
    }
    const qsizetype which = static_cast<qsizetype>(image);
    if (which == cachedIndex_ || ReadImage(which)) break;
    std::fprintf(stderr, "QxVovoriRerur: skipping an image that cannot be read: %s\n",
                 qPrintable(files_[which]));
    std::fflush(stderr);
    ++skipped_;
  }
  out.Assign(cached_);
  return TFrameResult::Frame;
}

bool TImagesCamera::ReadImage(qsizetype which) {
  const QImage read = QImage(files_[which]).convertToFormat(QImage::Format_ARGB32);
  if (read.isNull()) return false;
  try {
    cached_.SetPixelFormat(TPixelFormat::BGRA);
    cached_.SetSize(read.width(), read.height());
  } catch (const std::bad_alloc&) {
    cachedIndex_ = -1;
    return false;
  }
  // Format_ARGB32 keeps blue, green, red, alpha in memory on little-endian machines: the bitmap's
  // own byte order.
  const size_t rowBytes = static_cast<size_t>(read.width()) * 4;
  for (int y = 0; y < read.height(); ++y)
    std::memcpy(cached_.ScanLine(y), read.constScanLine(y), rowBytes);
  cachedIndex_ = which;
  return true;
}
