// The source keeper against real sources: a stream whose server goes down and comes back, streams
// and files that fail without being retried, and the end of a folder of still images.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMediaPlayer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "MisbehavingHttpServer.h"
#include "WaitUntil.h"
#include "app/SourceKeeper.h"
#include "camera/QxCameraManager.h"

namespace {

// What a keeper said, in order.
struct TRecorder {
  explicit TRecorder(TSourceKeeper& keeper) {
    QObject::connect(&keeper, &TSourceKeeper::sourceLost,
                     [this](const QString& why) { events << "lost " + why; });
    QObject::connect(&keeper, &TSourceKeeper::sourceRetrying, [this](double s) {
      events << "retrying";
      waits.push_back(s);
    });
    QObject::connect(&keeper, &TSourceKeeper::sourceRestored, [this] { events << "restored"; });
    QObject::connect(&keeper, &TSourceKeeper::sourceEnded, [this](const QString& why, bool normal) {
      events << QString(normal ? "ended " : "failed ") + why;
    });
  }
  int Count(const QString& prefix) const {
    return static_cast<int>(events.filter(QRegularExpression("^" + prefix)).size());
  }
  QStringList events;
  std::vector<double> waits;
};

class SourceKeeperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QObject::connect(&manager, &TQxCameraManager::notice, [this](const QString& msg) { toasts << msg; });
    manager.ResponsiveWait = nullptr;
  }

  TSourceKeeperSettings Fast(bool retry) const {
    TSourceKeeperSettings settings;
    settings.retry = retry;
    settings.retryBaseMs = 40;
    settings.retryCapMs = 30 * 40;
    settings.source.stallLimitMs = 1500;
    return settings;
  }

  TGetTBitmap CountFrames() {
    return [this](QObject*, const QString&, TCameraFrame& bmp) {
      ++frames;
      lastWidth = bmp.Width();
    };
  }

  TQxCameraManager manager;
  QStringList toasts;
  int frames = 0;
  int lastWidth = 0;
};

}  // namespace

TEST(SourceKeeperDelays, DoubleFromTheBaseUpToTheCap) {
  std::vector<int> delays;
  for (int attempt = 0; attempt < 8; ++attempt)
    delays.push_back(TSourceKeeper::RetryDelayMs(attempt, 1000, 30000));
  EXPECT_EQ(delays, (std::vector<int>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
  EXPECT_EQ(TSourceKeeper::RetryDelayMs(100, 1000, 30000), 30000);  // no overflow far along
}

// The server goes down while frames flow: the keeper says so once, waits longer and longer while
// the port refuses, and when the server is back the frames flow again without anyone's help.
TEST_F(SourceKeeperTest, AStreamThatGoesDownIsOpenedAgainWhenItIsBack) {
  if (!QMediaPlayer().isAvailable()) GTEST_SKIP() << "Qt has no multimedia backend on this platform";
  TMisbehavingHttpServer server(TMisbehavingHttpServer::TMode::EndlessStream);
  ASSERT_TRUE(server.Start());
  SourceSpec spec;
  spec.kind = SourceSpec::Kind::Url;
  spec.location = server.Url();
  TSourceKeeper keeper(spec, Fast(true), manager, CountFrames());
  TRecorder said(keeper);
  ASSERT_TRUE(keeper.Start());
  EXPECT_TRUE(keeper.Retries());
  ASSERT_TRUE(PumpUntil([&] { return frames >= 3; })) << said.events.join(" | ").toStdString();
  EXPECT_EQ(lastWidth, 64);
  EXPECT_TRUE(said.events.isEmpty()) << said.events.join(" | ").toStdString();

  server.Stop();
  ASSERT_TRUE(PumpUntil([&] { return said.Count("lost") == 1; }));
  EXPECT_TRUE(keeper.Lost());
  EXPECT_EQ(keeper.Component(), nullptr);  // dropped while it waits
  // A few refused attempts, each wait twice the one before.
  ASSERT_TRUE(PumpUntil([&] { return said.waits.size() >= 4; })) << said.events.join(" | ").toStdString();
  for (size_t i = 1; i < 4; ++i)
    EXPECT_DOUBLE_EQ(said.waits[i], 2 * said.waits[i - 1]);
  EXPECT_DOUBLE_EQ(said.waits[0], 0.04);

  ASSERT_TRUE(server.Start(server.Port()));
  const int before = frames;
  ASSERT_TRUE(PumpUntil([&] { return said.Count("restored") == 1 && frames >= before + 3; }))
      << said.events.join(" | ").toStdString();
  EXPECT_FALSE(keeper.Lost());
  EXPECT_EQ(said.Count("lost"), 1);
  EXPECT_EQ(said.Count("(failed|ended) "), 0);
  EXPECT_EQ(said.events.first().left(5), "lost ");
  EXPECT_EQ(said.events.last(), "restored");
  EXPECT_NE(keeper.Component(), nullptr);
  EXPECT_EQ(manager.CameraComponent(), keeper.Component());
  // Reopening is quiet; only the first start said "Start Camera.".
  EXPECT_EQ(toasts, QStringList{"Start Camera."});

  keeper.Stop();
  EXPECT_EQ(manager.CameraComponent(), nullptr);
  EXPECT_EQ(keeper.Component(), nullptr);
}

// Without retrying a stream ends for good; a broken file is never retried; a folder of images comes
// to a normal end.
TEST_F(SourceKeeperTest, SourcesThatAreNotRetriedEnd) {
  if (!QMediaPlayer().isAvailable()) GTEST_SKIP() << "Qt has no multimedia backend on this platform";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile broken(dir.filePath("broken.mp4"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write(QByteArray(5000, 'x'));
  broken.close();
  const QString images = dir.filePath("images");
  ASSERT_TRUE(QDir().mkpath(images));
  for (int i = 0; i < 2; ++i) {
    QImage img(16, 12, QImage::Format_ARGB32);
    img.fill(qRgb(10 * i, 20, 30));
    ASSERT_TRUE(img.save(QDir(images).filePath(QString("%1.png").arg(i))));
  }

  struct Case {
    const char* name;
    SourceSpec::Kind kind;
    QString location;
    bool retry;
    const char* said;  // "failed" or "ended"
  };
  const Case cases[] = {
      {"refused stream, no retrying", SourceSpec::Kind::Url,
       QStringLiteral("http://127.0.0.1:%1/x.avi").arg(TMisbehavingHttpServer::ClosedPort()), false,
       "failed"},
      {"broken file, retrying on", SourceSpec::Kind::File, broken.fileName(), true, "failed"},
      {"images, retrying on", SourceSpec::Kind::Images, images, true, "ended"},
  };
  for (const Case& c : cases) {
    SourceSpec spec;
    spec.kind = c.kind;
    spec.location = c.location;
    spec.paced = false;
    frames = 0;
    TSourceKeeper keeper(spec, Fast(c.retry), manager, CountFrames());
    TRecorder said(keeper);
    ASSERT_TRUE(keeper.Start()) << c.name;
    ASSERT_TRUE(PumpUntil([&] { return !said.events.isEmpty(); })) << c.name;
    // Give a wrong retry the time to show up.
    PumpUntil([] { return false; }, 300);
    ASSERT_EQ(said.events.size(), 1) << c.name << ": " << said.events.join(" | ").toStdString();
    EXPECT_TRUE(said.events[0].startsWith(QString(c.said) + " "))
        << c.name << ": " << said.events[0].toStdString();
    EXPECT_GT(said.events[0].size(), static_cast<qsizetype>(strlen(c.said) + 1)) << c.name;  // a reason
    EXPECT_FALSE(keeper.Lost()) << c.name;
    if (c.kind == SourceSpec::Kind::Images) {
      EXPECT_EQ(frames, 2);
    }
  }
}

// A source that cannot be opened at all is refused at once, with the reason, and not retried.
TEST_F(SourceKeeperTest, ASourceThatCannotBeOpenedIsRefused) {
  SourceSpec spec;
  spec.kind = SourceSpec::Kind::File;
  spec.location = "/nonexistent/video.avi";
  TSourceKeeper keeper(spec, Fast(true), manager, CountFrames());
  TRecorder said(keeper);
  QString error;
  EXPECT_FALSE(keeper.Start(&error));
  EXPECT_TRUE(error.contains("video.avi")) << error.toStdString();
  EXPECT_EQ(keeper.Component(), nullptr);
  EXPECT_EQ(manager.CameraComponent(), nullptr);
  PumpUntil([] { return false; }, 100);
  EXPECT_TRUE(said.events.isEmpty());
}

// The window's way with a folder of images is a slide show that keeps its last picture and never
// ends; headless mode's is each image once and then the end.
TEST_F(SourceKeeperTest, TheWindowShowsImagesAsASlideShowHeadlessModeOnce) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (int i = 0; i < 2; ++i) {
    QImage img(16, 12, QImage::Format_ARGB32);
    img.fill(qRgb(10 * i, 20, 30));
    ASSERT_TRUE(img.save(dir.filePath(QString("%1.png").arg(i))));
  }
  ProgramOptions options;
  options.source.kind = SourceSpec::Kind::Images;
  options.source.location = dir.path();
  options.slideRate = 10;
  {
    const TSourceKeeperSettings settings = TSourceKeeperSettings::ForWindow(options);
    EXPECT_TRUE(settings.retry);
    TSourceKeeper keeper(options.source, settings, manager, CountFrames());
    TRecorder said(keeper);
    ASSERT_TRUE(keeper.Start());
    ASSERT_TRUE(PumpUntil([&] { return frames >= 6 || !said.events.isEmpty(); }));
    EXPECT_TRUE(said.events.isEmpty()) << said.events.join(" | ").toStdString();
    EXPECT_FALSE(keeper.Component()->Failed());
  }
  frames = 0;
  const TSourceKeeperSettings settings = TSourceKeeperSettings::ForHeadless(options);
  EXPECT_FALSE(settings.retry);
  TSourceKeeper keeper(options.source, settings, manager, CountFrames());
  TRecorder said(keeper);
  ASSERT_TRUE(keeper.Start());
  ASSERT_TRUE(PumpUntil([&] { return !said.events.isEmpty(); }));
  EXPECT_EQ(said.events, QStringList{"ended end of images"});
  EXPECT_EQ(frames, 2);
}
