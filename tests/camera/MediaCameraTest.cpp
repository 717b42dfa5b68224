// The video file and network stream component, played for real through Qt Multimedia, and the device
// camera on a machine without the device asked for. The videos are made here: MJPEG frames in an
// AVI (index at the end, which GStreamer can do without) and in a QuickTime file (sample tables at
// the end, without which nothing plays), so a file cut short exercises both kinds of damage.
#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QMediaPlayer>
#include <QPainter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "TestVideo.h"
#include "camera/DeviceCamera.h"
#include "camera/MediaCamera.h"
#include "platform/Bitmap.h"

namespace {

using namespace testvideo;

// Generous bounds: playback starts within milliseconds here, but a loaded machine may be slow.
constexpr int kWaitMs = 20000;

QByteArray Atom(const char* type, const QByteArray& payload) {
  QByteArray atom;
  PutBe32(atom, static_cast<uint32_t>(8 + payload.size()));
  atom += QByteArray(type, 4);
  return atom + payload;
}
QByteArray Zeros(int n) {
  return QByteArray(n, '\0');
}
QByteArray UnityMatrix() {
  QByteArray m;
  for (uint32_t v : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u})
    PutBe32(m, v);
  return m;
}

// An MJPEG QuickTime movie: the frames first, the sample tables that locate them last.
QByteArray MakeMjpegMov(int width, int height, int frameCount, int fps) {
  const std::vector<QByteArray> frames = MakeJpegFrames(width, height, frameCount);
  QByteArray ftyp("qt  ", 4);
  PutBe32(ftyp, 0x20050300);
  ftyp += "qt  ";
  const QByteArray ftypAtom = Atom("ftyp", ftyp);
  QByteArray mdat;
  for (const QByteArray& f : frames)
    mdat += f;
  const uint32_t firstSample = static_cast<uint32_t>(ftypAtom.size() + 8);
  const uint32_t durationMs = static_cast<uint32_t>(frameCount * 1000 / fps);

  QByteArray mvhd = Zeros(12);  // version, flags, creation and modification times
  PutBe32(mvhd, 1000);
  PutBe32(mvhd, durationMs);
  PutBe32(mvhd, 0x10000);
  PutBe16(mvhd, 0x100);
  mvhd += Zeros(10) + UnityMatrix() + Zeros(24);
  PutBe32(mvhd, 2);

  QByteArray tkhd;
  PutBe32(tkhd, 3);  // enabled, in the movie
  tkhd += Zeros(8);
  PutBe32(tkhd, 1);
  PutBe32(tkhd, 0);
  PutBe32(tkhd, durationMs);
  tkhd += Zeros(16) + UnityMatrix();
  PutBe32(tkhd, static_cast<uint32_t>(width) << 16);
  PutBe32(tkhd, static_cast<uint32_t>(height) << 16);

  QByteArray mdhd = Zeros(12);
  PutBe32(mdhd, fps);
  PutBe32(mdhd, frameCount);
  PutBe32(mdhd, 0);
  QByteArray hdlr = Zeros(4) + "mhlrvide" + Zeros(13);
  QByteArray vmhd;
  PutBe32(vmhd, 1);
  PutBe16(vmhd, 0x40);
  vmhd += Zeros(6);
  QByteArray alis;
  PutBe32(alis, 1);  // the data is in this file
  QByteArray dref = Zeros(4);
  PutBe32(dref, 1);
  dref += Atom("alis", alis);

  QByteArray entry = Zeros(6);
  PutBe16(entry, 1);   // data reference
  entry += Zeros(12);  // version, revision, vendor
  PutBe32(entry, 0);
  PutBe32(entry, 512);
  PutBe16(entry, width);
  PutBe16(entry, height);
  PutBe32(entry, 0x480000);
  PutBe32(entry, 0x480000);
  PutBe32(entry, 0);
  PutBe16(entry, 1);
  entry += Zeros(32);
  PutBe16(entry, 24);
  PutBe16(entry, 0xFFFF);
  QByteArray stsd = Zeros(4);
  PutBe32(stsd, 1);
  stsd += Atom("jpeg", entry);
  QByteArray stts = Zeros(4);
  PutBe32(stts, 1);
  PutBe32(stts, frameCount);
  PutBe32(stts, 1);
  QByteArray stsc = Zeros(4);
  PutBe32(stsc, 1);
  PutBe32(stsc, 1);
  PutBe32(stsc, frameCount);
  PutBe32(stsc, 1);
  QByteArray stsz = Zeros(8);
  PutBe32(stsz, frameCount);
  for (const QByteArray& f : frames)
    PutBe32(stsz, static_cast<uint32_t>(f.size()));
  QByteArray stco = Zeros(4);
  PutBe32(stco, 1);
  PutBe32(stco, firstSample);

  const QByteArray stbl =
      Atom("stsd", stsd) + Atom("stts", stts) + Atom("stsc", stsc) + Atom("stsz", stsz) + Atom("stco", stco);
  const QByteArray minf = Atom("vmhd", vmhd) + Atom("dinf", Atom("dref", dref)) + Atom("stbl", stbl);
  const QByteArray mdia = Atom("mdhd", mdhd) + Atom("hdlr", hdlr) + Atom("minf", minf);
  const QByteArray moov = Atom("mvhd", mvhd) + Atom("trak", Atom("tkhd", tkhd) + Atom("mdia", mdia));
  return ftypAtom + Atom("mdat", mdat) + Atom("moov", moov);
}

// A one-file web server on the loopback address: answers every GET (ranges included) with the
// bytes of `data`, but never more than the first `cut` of them, and then closes the connection, or
// with `keepOpen` leaves it open and goes quiet. It answers on a thread of its own, so it works with
// a media backend that opens the address synchronously on the caller's thread.
class TinyHttpServer {
 public:
  TinyHttpServer(QByteArray data, qsizetype cut, bool keepOpen)
      : responder_(new Responder(std::move(data), cut, keepOpen)) {
    responder_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, responder_, &QObject::deleteLater);
    thread_.start();
    QMetaObject::invokeMethod(responder_, &Responder::Listen, Qt::BlockingQueuedConnection, &port_);
    EXPECT_NE(port_, 0);
  }
  ~TinyHttpServer() {
    thread_.quit();
    thread_.wait();
  }
  QString Url() const { return QStringLiteral("http://127.0.0.1:%1/video.avi").arg(port_); }

 private:
  class Responder : public QObject {
   public:
    Responder(QByteArray data, qsizetype cut, bool keepOpen)
        : data_(std::move(data)), cut_(cut), keepOpen_(keepOpen), server_(new QTcpServer(this)) {}

    quint16 Listen() {
      connect(server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
          connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Answer(socket); });
          connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
      });
      return server_->listen(QHostAddress::LocalHost) ? server_->serverPort() : 0;
    }

   private:
    void Answer(QTcpSocket* socket) {
      request_[socket] += socket->readAll();
      if (!request_[socket].contains("\r\n\r\n")) return;
      const QByteArray request = request_.take(socket);
      qsizetype from = 0;
      const qsizetype range = request.indexOf("Range: bytes=");
      if (range >= 0) from = std::atoll(request.constData() + range + 13);
      const qsizetype total = data_.size();
      QByteArray head = range >= 0 ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
      head += "Content-Type: video/x-msvideo\r\nConnection: close\r\n";
      head += "Content-Length: " + QByteArray::number(total - from) + "\r\n";
      if (range >= 0)
        head += "Content-Range: bytes " + QByteArray::number(from) + "-" + QByteArray::number(total - 1) +
                "/" + QByteArray::number(total) + "\r\n";
      socket->write(head + "\r\n");
      if (from < cut_) socket->write(data_.mid(from, cut_ - from));
      if (!keepOpen_) socket->disconnectFromHost();
    }

    QByteArray data_;
    qsizetype cut_;
    bool keepOpen_;
    QTcpServer* server_;
    QHash<QTcpSocket*, QByteArray> request_;
  };

  QThread thread_;
  Responder* responder_;  // lives on thread_, deleted there when it finishes
  quint16 port_ = 0;
};

class MediaCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QMediaPlayer().isAvailable()) GTEST_SKIP() << "Qt has no multimedia backend on this platform";
    ASSERT_TRUE(dir_.isValid());
  }

  QString Write(const QString& name, const QByteArray& bytes) {
    const QString path = dir_.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  // Counts the camera's sample events (whatever thread they come on).
  void Count(TCameraComponent& camera) {
    camera.SetOnSampleBufferReady([this] { ++samples_; });
  }

  QTemporaryDir dir_;
  std::atomic<int> samples_{0};
};

bool NearColour(const TBitmap& bmp, int x, int y, QRgb want, int tolerance) {
  const uint8_t* p = bmp.ScanLine(y) + 4 * x;
  return std::abs(p[0] - qBlue(want)) <= tolerance && std::abs(p[1] - qGreen(want)) <= tolerance &&
         std::abs(p[2] - qRed(want)) <= tolerance && p[3] == 0xFF;
}

}  // namespace

TEST_F(MediaCameraTest, FilePlaysAtItsOwnSizeAndLoops) {
  // Odd sides: the decoder hands out 4:2:0 frames whose last column and row need care.
  constexpr int kWidth = 97, kHeight = 61, kFrames = 8;
  const struct {
    const char* name;
    QByteArray bytes;
  } files[] = {
      {"clip.avi", MakeMjpegAvi(kWidth, kHeight, kFrames, 30)},
      {"clip.mov", MakeMjpegMov(kWidth, kHeight, kFrames, 30)},
  };
  for (const auto& file : files) {
    samples_ = 0;
    TMediaCamera camera(TMediaSourceKind::File, Write(file.name, file.bytes));
    Count(camera);
    ASSERT_FALSE(camera.Failed()) << file.name << ": " << camera.ErrorText();
    EXPECT_FALSE(camera.Active()) << file.name;
    EXPECT_TRUE(camera.AvailableCaptureSettings().empty()) << file.name;

    camera.SetActive(true);
    EXPECT_TRUE(camera.Active()) << file.name;  // at once, before the player has done anything
    // More frames than the file has: it started again at its end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return samples_ > 3 * kFrames || camera.Failed(); }, kWaitMs))
        << file.name;
    ASSERT_FALSE(camera.Failed()) << file.name << ": " << camera.ErrorText();

    TBitmap bmp(5, 5, TPixelFormat::RGB);
    ASSERT_TRUE(camera.SampleBufferToBitmap(bmp)) << file.name;
    EXPECT_EQ(bmp.PixelFormat(), TPixelFormat::BGRA) << file.name;
    EXPECT_EQ(bmp.Width(), kWidth) << file.name;
    EXPECT_EQ(bmp.Height(), kHeight) << file.name;
    for (const auto& [x, y] : {std::pair{0, 0}, {kWidth - 1, 0}, {0, kHeight - 1}, {kWidth - 1, kHeight - 1}})
      EXPECT_TRUE(NearColour(bmp, x, y, kBackground, 16)) << file.name << " corner " << x << "," << y;

    const std::vector<TVideoCaptureSetting> settings = camera.AvailableCaptureSettings();
    ASSERT_EQ(settings.size(), 1u) << file.name;
    EXPECT_EQ(settings[0].Width, kWidth) << file.name;
    EXPECT_EQ(settings[0].Height, kHeight) << file.name;
    EXPECT_NEAR(settings[0].FrameRate, 30.0, 0.01) << file.name;
    EXPECT_EQ(camera.CaptureSetting(), settings[0]) << file.name;
  }
}

TEST_F(MediaCameraTest, SwitchingOffStopsTheSamplesAndOnStartsThemAgain) {
  TMediaCamera camera(TMediaSourceKind::File, Write("clip.avi", MakeMjpegAvi(64, 48, 10, 30)));
  Count(camera);
  camera.SetActive(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return samples_ >= 3 || camera.Failed(); }, kWaitMs));
  ASSERT_FALSE(camera.Failed()) << camera.ErrorText();

  camera.SetActive(false);
  EXPECT_FALSE(camera.Active());
  const int stoppedAt = samples_;
  QTest::qWait(400);  // a dozen frame times
  EXPECT_EQ(samples_, stoppedAt);

  camera.SetActive(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return samples_ >= stoppedAt + 3 || camera.Failed(); }, kWaitMs));
  EXPECT_FALSE(camera.Failed()) << camera.ErrorText();
}

TEST_F(MediaCameraTest, BrokenFilesFailWithAReasonInsteadOfHanging) {
  int moviOffset = 0;
  const QByteArray avi = MakeMjpegAvi(64, 48, 30, 30, &moviOffset);
  const QByteArray mov = MakeMjpegMov(64, 48, 30, 30);
  struct Case {
    const char* name;
    QString path;
  };
  const Case cases[] = {
      {"missing file", dir_.filePath("nothing-here.avi")},
      {"folder", dir_.path()},
      {"empty file", Write("empty.avi", {})},
      {"not a video", Write("junk.avi", QByteArray("this is no video at all\n").repeated(40))},
      {"QuickTime cut in half", Write("half.mov", mov.left(mov.size() / 2))},
      {"AVI cut after its header", Write("header.avi", avi.left(moviOffset + 12))},
      {"AVI cut in its first frame", Write("part.avi", avi.left(moviOffset + 60))},
  };
  for (const Case& c : cases) {
    samples_ = 0;
    TMediaCamera camera(TMediaSourceKind::File, c.path);
    Count(camera);
    camera.SetStallLimitMs(3000);
    camera.SetActive(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return camera.Failed(); }, kWaitMs)) << c.name;
    EXPECT_FALSE(camera.ErrorText().empty()) << c.name;
    EXPECT_FALSE(camera.Active()) << c.name;
    EXPECT_EQ(samples_, 0) << c.name;
  }
}

TEST_F(MediaCameraTest, MissingFileFailsAtOnce) {
  TMediaCamera camera(TMediaSourceKind::File, dir_.filePath("nothing-here.avi"));
  EXPECT_TRUE(camera.Failed());
  EXPECT_NE(camera.ErrorText().find("nothing-here.avi"), std::string::npos) << camera.ErrorText();
  camera.SetActive(true);
  EXPECT_FALSE(camera.Active());
  TBitmap bmp;
  EXPECT_FALSE(camera.SampleBufferToBitmap(bmp));
}

TEST_F(MediaCameraTest, StreamPlaysOnceAndFailsWhenItEndsOrBreaks) {
  constexpr int kFrames = 12;
  const QByteArray avi = MakeMjpegAvi(80, 60, kFrames, 30);
  struct Case {
    const char* name;
    qsizetype cut;
    bool keepOpen;
    const char* reason;  // a word the error text must hold
  };
  const Case cases[] = {
      {"whole stream", avi.size(), false, "ended"},
      {"connection lost half way", avi.size() / 2, false, ""},
      {"server goes quiet half way", avi.size() / 2, true, "stalled"},
  };
  for (const Case& c : cases) {
    samples_ = 0;
    TinyHttpServer server(avi, c.cut, c.keepOpen);
    TMediaCamera camera(TMediaSourceKind::Stream, server.Url());
    Count(camera);
    camera.SetStallLimitMs(1500);
    camera.SetActive(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return camera.Failed(); }, kWaitMs)) << c.name;
    EXPECT_FALSE(camera.ErrorText().empty()) << c.name;
    EXPECT_NE(camera.ErrorText().find(c.reason), std::string::npos) << c.name << ": " << camera.ErrorText();
    EXPECT_FALSE(camera.Active()) << c.name;
    // Not looped: never more frames than the stream has (the first may come twice: once when the
    // player has it ready, once when it plays).
    EXPECT_LE(samples_, kFrames + 1) << c.name;
    if (c.cut == avi.size()) {
      EXPECT_GT(samples_, 0) << c.name;
    }
  }
}

TEST(DeviceCamera, DeviceNumberPastTheLastFailsClearly) {
  const int count = static_cast<int>(TDeviceCamera::Devices().size());
  EXPECT_EQ(HasDeviceCamera(), count > 0);
  TDeviceCamera camera(count);
  EXPECT_TRUE(camera.Failed());
  EXPECT_NE(camera.ErrorText().find("No camera device " + std::to_string(count)), std::string::npos)
      << camera.ErrorText();
  camera.SetActive(true);
  QTest::qWait(50);
  EXPECT_FALSE(camera.Active());
  EXPECT_TRUE(camera.AvailableCaptureSettings().empty());
  EXPECT_FALSE(camera.HasTorch());
  EXPECT_EQ(camera.Kind(), TCameraKind::Default);
  camera.SetKind(TCameraKind::BackCamera);
  TBitmap bmp;
  EXPECT_FALSE(camera.SampleBufferToBitmap(bmp));
}

TEST(DeviceCamera, WithoutAnyCameraTheFirstOneFails) {
  if (HasDeviceCamera()) GTEST_SKIP() << "this machine has a camera";
  TDeviceCamera camera(0);
  EXPECT_TRUE(camera.Failed());
  EXPECT_NE(camera.ErrorText().find("this machine has no camera"), std::string::npos) << camera.ErrorText();
}
