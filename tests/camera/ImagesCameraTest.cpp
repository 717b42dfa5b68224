// The images source: the images of a folder in name order, each once, through the camera manager,
// and then a clean end reported as a failure of the source.
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "WaitUntil.h"
#include "camera/ImagesCamera.h"
#include "camera/QxCameraManager.h"

namespace {

void WriteImage(const QString& path, int w, int h, QRgb colour) {
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(colour);
  img.setPixel(0, 0, qRgb(1, 2, 3));
  ASSERT_TRUE(img.save(path));
}

uint32_t PixelAt(const TBitmap& bmp, int x, int y) {
  return *reinterpret_cast<const uint32_t*>(bmp.ScanLine(y) + 4 * x);
}

TEST(ImagesCameraTest, EveryImageOnceInNameOrderThenTheEnd) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  WriteImage(dir.filePath("b.png"), 40, 30, qRgb(0, 200, 0));
  WriteImage(dir.filePath("a.png"), 40, 30, qRgb(200, 0, 0));
  WriteImage(dir.filePath("c.bmp"), 20, 10, qRgb(0, 0, 200));  // a different size is kept as it is
  WriteImage(dir.filePath("d.ppm"), 40, 30, qRgb(9, 9, 9));
  QFile notes(dir.filePath("notes.txt"));
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.write("not an image");
  notes.close();

  for (bool paced : {false, true}) {
    TImagesCamera cam(dir.path());
    cam.SetPaced(paced);
    ASSERT_EQ(cam.Files().size(), 4);
    EXPECT_EQ(cam.AvailableCaptureSettings(), (std::vector<TVideoCaptureSetting>{{40, 30, 30}}));
    EXPECT_FALSE(cam.Failed());

    TQxCameraManager mgr;
    mgr.ResponsiveWait = nullptr;
    std::vector<uint32_t> centres;
    std::vector<int> widths;
    QStringList failures;
    mgr.OnSourceFailed = [&](const QString& text) { failures << text; };
    mgr.Initial(&cam, [&](QObject*, const QString&, TCameraFrame& frame) {
      const TBitmap& bmp = frame.Bitmap();
      EXPECT_EQ(PixelAt(bmp, 0, 0), 0xFF010203u);
      centres.push_back(PixelAt(bmp, bmp.Width() / 2, bmp.Height() / 2));
      widths.push_back(bmp.Width());
    });
    EXPECT_EQ(mgr.CameraImageWidth(), 40);
    ASSERT_TRUE(PumpUntil([&] { return !failures.isEmpty(); })) << paced;
    // Give a wrongly repeated frame or report the chance to show up.
    for (int i = 0; i < 20; ++i) {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(centres, (std::vector<uint32_t>{0xFFC80000u, 0xFF00C800u, 0xFF0000C8u, 0xFF090909u})) << paced;
    EXPECT_EQ(widths, (std::vector<int>{40, 40, 20, 40}));
    EXPECT_EQ(failures, QStringList{"end of images"});
    EXPECT_TRUE(cam.Failed());
    EXPECT_TRUE(cam.EndedNormally());
    mgr.Finalize();
  }
}

// Files that cannot be read (not images, though named so) are skipped, wherever they are, and the
// run goes on with the next image.
TEST(ImagesCameraTest, UnreadableImagesAreSkipped) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const auto writeJunk = [&](const char* name) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\x89PNG but not really");
  };
  writeJunk("0.png");
  WriteImage(dir.filePath("a.png"), 40, 30, qRgb(200, 0, 0));
  writeJunk("b.png");
  writeJunk("b2.jpg");
  WriteImage(dir.filePath("c.png"), 40, 30, qRgb(0, 0, 200));
  writeJunk("d.bmp");

  TImagesCamera cam(dir.path());
  cam.SetPaced(false);
  EXPECT_EQ(cam.AvailableCaptureSettings(), (std::vector<TVideoCaptureSetting>{{40, 30, 30}}));
  TQxCameraManager mgr;
  mgr.ResponsiveWait = nullptr;
  std::vector<uint32_t> centres;
  QStringList failures;
  mgr.OnSourceFailed = [&](const QString& text) { failures << text; };
  mgr.Initial(&cam, [&](QObject*, const QString&, TCameraFrame& frame) {
    const TBitmap& bmp = frame.Bitmap();
    centres.push_back(PixelAt(bmp, bmp.Width() / 2, bmp.Height() / 2));
  });
  ASSERT_TRUE(PumpUntil([&] { return !failures.isEmpty(); }));
  EXPECT_EQ(centres, (std::vector<uint32_t>{0xFFC80000u, 0xFF0000C8u}));
  EXPECT_EQ(failures, QStringList{"end of images"});
  EXPECT_TRUE(cam.EndedNormally());
  mgr.Finalize();
}

// The window's slide show: each image is offered for its time (five frames at two images a
// second), so that one survives a receiver that throws the first few frames away, as the window
// does while it opens; after the last image the last one stays and nothing ends.
TEST(ImagesCameraTest, SlideShowOffersEveryImageForItsTimeAndKeepsTheLast) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  WriteImage(dir.filePath("1.png"), 40, 30, qRgb(200, 0, 0));
  WriteImage(dir.filePath("2.png"), 40, 30, qRgb(0, 200, 0));
  TImagesCamera cam(dir.path());
  cam.SetSlideShow(2.0);
  EXPECT_EQ(cam.FramesPerImage(), 5u);
  EXPECT_EQ(cam.AvailableCaptureSettings(), (std::vector<TVideoCaptureSetting>{{40, 30, 10}}));

  TQxCameraManager mgr;
  mgr.ResponsiveWait = nullptr;
  QStringList failures;
  mgr.OnSourceFailed = [&](const QString& text) { failures << text; };
  int thrownAway = 0;
  std::vector<uint32_t> shown;
  mgr.Initial(&cam, [&](QObject*, const QString&, TCameraFrame& frame) {
    const TBitmap& bmp = frame.Bitmap();
    if (thrownAway < 4) {
      ++thrownAway;
      return;
    }
    shown.push_back(PixelAt(bmp, 20, 15));
  });
  ASSERT_TRUE(PumpUntil([&] { return shown.size() >= 12 || !failures.isEmpty(); }));
  EXPECT_TRUE(failures.isEmpty()) << failures.join(", ").toStdString();
  EXPECT_FALSE(cam.Failed());
  std::vector<uint32_t> expected(12, 0xFF00C800u);
  expected[0] = 0xFFC80000u;  // the last of the first image's five frames
  shown.resize(12);
  EXPECT_EQ(shown, expected);
  mgr.Finalize();

  // Faster than the offer rate: one frame per image.
  cam.SetSlideShow(25.0);
  EXPECT_EQ(cam.FramesPerImage(), 1u);
  EXPECT_EQ(cam.AvailableCaptureSettings(), (std::vector<TVideoCaptureSetting>{{40, 30, 25}}));
  cam.SetSlideShow(0);
  EXPECT_FALSE(cam.SlideShow());
  EXPECT_EQ(cam.AvailableCaptureSettings(), (std::vector<TVideoCaptureSetting>{{40, 30, 30}}));
}

TEST(ImagesCameraTest, AFolderWithoutUsableImagesFails) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  {
    TImagesCamera empty(dir.path());
    EXPECT_TRUE(empty.Failed());
    EXPECT_TRUE(empty.AvailableCaptureSettings().empty());
    EXPECT_FALSE(empty.ErrorText().empty());
    EXPECT_FALSE(empty.EndedNormally());
  }
  {
    TImagesCamera missing(dir.filePath("nowhere"));
    EXPECT_TRUE(missing.Failed());
  }
  // Files that only look like images, and nothing else: a failure, not a normal end.
  for (const char* name : {"a.png", "b.jpg"}) {
    QFile bad(dir.filePath(name));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("garbage");
  }
  TImagesCamera cam(dir.path());
  cam.SetPaced(false);
  TQxCameraManager mgr;
  mgr.ResponsiveWait = nullptr;
  QStringList failures;
  mgr.OnSourceFailed = [&](const QString& text) { failures << text; };
  mgr.Initial(&cam, [&](QObject*, const QString&, TCameraFrame&) { ADD_FAILURE() << "a frame of nothing"; });
  ASSERT_TRUE(PumpUntil([&] { return !failures.isEmpty(); }));
  EXPECT_EQ(failures, QStringList{"no readable images"});
  EXPECT_FALSE(cam.EndedNormally());
  mgr.Finalize();
}

}  // namespace
