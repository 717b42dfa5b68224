#include "camera/ImagesCamera.h"

#include <QDir>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <cstring>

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
  QImageReader reader(files_.front());
  QSize size = reader.size();
  if (!size.isValid()) size = QImage(files_.front()).size();
  if (size.isValid() && !size.isEmpty()) {
    first_ = TVideoCaptureSetting{size.width(), size.height(), kFrameRate};
    SetCaptureSetting(first_);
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
  uint64_t image = index;
  if (framesPerImage > 0) {
    // A slide show: frame n is image n / framesPerImage, and the last image stays.
    image = std::min(index / framesPerImage, count - 1);
  } else if (index >= count) {
    errorText = "end of images";
    return TFrameResult::End;
  }
  const qsizetype which = static_cast<qsizetype>(image);
  if (which != cachedIndex_) {
    const QString& path = files_[which];
    const QImage read = QImage(path).convertToFormat(QImage::Format_ARGB32);
    if (read.isNull()) {
      errorText = "cannot read image: " + path.toStdString();
      return TFrameResult::Error;
    }
    cached_.SetPixelFormat(TPixelFormat::BGRA);
    cached_.SetSize(read.width(), read.height());
    // Format_ARGB32 keeps blue, green, red, alpha in memory on little-endian machines: the
    // bitmap's own byte order.
    const size_t rowBytes = static_cast<size_t>(read.width()) * 4;
    for (int y = 0; y < read.height(); ++y)
      std::memcpy(cached_.ScanLine(y), read.constScanLine(y), rowBytes);
    cachedIndex_ = which;
  }
  out.Assign(cached_);
  return TFrameResult::Frame;
}
