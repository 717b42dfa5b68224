// The still images of a folder as a camera (--source images:DIR): png, jpg/jpeg, bmp and ppm files
// in name order, each delivered once, from the component's own thread at 30 fps or as fast as the
// receiver takes them. An image that cannot be read is skipped with a line on stderr; a folder none
// of whose images can be read fails. After the last image the source reports Failed() with "end of images",
// so that a run over a folder ends cleanly and is the same every time.
//
// As a slide show (SetSlideShow, the window's way) each image stays for 1/rate s and is offered
// again and again during that time (at least 10 times a second), so that a receiver that drops a
// few frames, as the window does while it animates, still shows every image. An image's time counts
// in frames taken, so a receiver that takes none for a while holds the show instead of losing
// images. After the last image the last one is offered on and on: the picture stays, nothing ends.
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <vector>

#include "camera/ThreadedCamera.h"

class TImagesCamera : public TThreadedCamera {
 public:
  // Lists the folder at once. A folder that is missing or holds no image fails from the start.
  explicit TImagesCamera(const QString& dir);
  ~TImagesCamera() override;

  // The full paths of the images, in the order they are delivered.
  const QStringList& Files() const { return files_; }

  // One entry: the first image's size at 30 fps, or at the slide show's offer rate (none when
  // there is no readable first image).
  std::vector<TVideoCaptureSetting> AvailableCaptureSettings() const override;

  // Makes the component a slide show of `imagesPerSecond` images a second (see above); 0 or less
  // turns it off. Call before switching the component on.
  void SetSlideShow(double imagesPerSecond);
  bool SlideShow() const { return framesPerImage_.load() > 0; }
  // How many frames each image is offered for in a slide show (0 when not one).
  uint64_t FramesPerImage() const { return framesPerImage_.load(); }
  // Offers per second of a slide show: the lowest multiple of the image rate that is at least this.
  static constexpr double kSlideOfferRate = 10.0;

 protected:
  // Each frame has its image's own size; the capture setting does not scale it.
  TFrameResult MakeFrame(uint64_t index, const TVideoCaptureSetting& setting, TBitmap& out,
                         std::string& errorText) override;

 private:
  QStringList files_;
  TVideoCaptureSetting first_;
  std::atomic<uint64_t> framesPerImage_{0};  // 0: not a slide show

  // Reads image `which` into cached_; false when it cannot be read.
  bool ReadImage(qsizetype which);

  // Camera thread only: the image last read, so that a slide show does not read it for each offer,
  // and how many images could not be read (the later ones move up in their place).
  qsizetype cachedIndex_ = -1;
  TBitmap cached_;
  uint64_t skipped_ = 0;
};
