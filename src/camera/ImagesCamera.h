// The still images of a folder as a camera (--source images:DIR): png, jpg/jpeg, bmp and ppm files
// in name order, each delivered once, from the component's own thread at 30 fps or as fast as the
// receiver takes them. After the last image the source reports Failed() with "end of images", so
// that a run over a folder ends cleanly and is the same every time.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

#include "camera/ThreadedCamera.h"

class TImagesCamera : public TThreadedCamera {
 public:
  // Lists the folder at once. A folder that is missing or holds no image fails from the start.
  explicit TImagesCamera(const QString& dir);
  ~TImagesCamera() override;

  // The full paths of the images, in the order they are delivered.
  const QStringList& Files() const { return files_; }

  // One entry: the first image's size at 30 fps (none when there is no readable first image).
  std::vector<TVideoCaptureSetting> AvailableCaptureSettings() const override;

 protected:
  // Each frame has its image's own size; the capture setting does not scale it.
  TFrameResult MakeFrame(uint64_t index, const TVideoCaptureSetting& setting, TBitmap& out,
                         std::string& errorText) override;

 private:
  QStringList files_;
  TVideoCaptureSetting first_;
};
