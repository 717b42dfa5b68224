#include "camera/ImagesCamera.h"

#include <QDir>
#include <QImage>
#include <QImageReader>

#include <algorithm>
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

std::vector<TVideoCaptureSetting> TImagesCamera::AvailableCaptureSettings() const {
  if (first_.Width <= 0 || first_.Height <= 0) return {};
  return {first_};
}

TThreadedCamera::TFrameResult TImagesCamera::MakeFrame(uint64_t index,
                                                       const TVideoCaptureSetting& /*setting*/, TBitmap& out,
                                                       std::string& errorText) {
  if (index >= static_cast<uint64_t>(files_.size())) {
    errorText = "end of images";
    return TFrameResult::End;
  }
  const QString& path = files_[static_cast<qsizetype>(index)];
  const QImage image = QImage(path).convertToFormat(QImage::Format_ARGB32);
  if (image.isNull()) {
    errorText = "cannot read image: " + path.toStdString();
    return TFrameResult::Error;
  }
  out.SetPixelFormat(TPixelFormat::BGRA);
  out.SetSize(image.width(), image.height());
  // Format_ARGB32 keeps blue, green, red, alpha in memory on little-endian machines: the bitmap's
  // own byte order.
  const size_t rowBytes = static_cast<size_t>(image.width()) * 4;
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(out.ScanLine(y), image.constScanLine(y), rowBytes);
  return TFrameResult::Frame;
}
