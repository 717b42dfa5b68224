// The MJPEG stream camera against a real HTTP server on the loopback address, started by each test
// on a free port and scripted per connection: what it sends, when, and whether it hangs up. The
// JPEGs are made here with TurboJPEG.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "WaitUntil.h"
#include "camera/MjpegStreamCamera.h"
#include "platform/Bitmap.h"

namespace {

using TClock = std::chrono::steady_clock;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(TClock::now().time_since_epoch()).count();
}

// A solid colour picture as a JPEG of the given subsampling.
std::string MakeJpeg(int width, int height, int subsamp, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = r;
    rgb[i + 1] = g;
    rgb[i + 2] = b;
  }
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(tj, rgb.data(), width, width * 3, height, TJPF_RGB, &out, &size, subsamp, 95, 0);
  EXPECT_EQ(rc, 0) << tjGetErrorStr2(tj);
  std::string jpeg(reinterpret_cast<const char*>(out), size);
  tjFree(out);
  tjDestroy(tj);
  return jpeg;
}

// A JPEG with texture in every block (gradients and noise), so that the inverse transform matters.
std::string MakeTexturedJpeg(int width, int height, int quality) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  uint32_t x = 0x2545F491u;
  for (int y = 0; y < height; ++y)
    for (int c = 0; c < width; ++c) {
      uint8_t* p = rgb.data() + (static_cast<size_t>(y) * width + c) * 3;
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      p[0] = static_cast<uint8_t>((c * 255) / width ^ (x & 31));
      p[1] = static_cast<uint8_t>((y * 255) / height + (x >> 8 & 63));
      p[2] = static_cast<uint8_t>(((c + y) & 64 ? 200 : 40) + (x >> 16 & 15));
    }
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int rc =
      tjCompress2(tj, rgb.data(), width, width * 3, height, TJPF_RGB, &out, &size, TJSAMP_420, quality, 0);
  EXPECT_EQ(rc, 0) << tjGetErrorStr2(tj);
  std::string jpeg(reinterpret_cast<const char*>(out), size);
  tjFree(out);
  tjDestroy(tj);
  return jpeg;
}

const std::string kMultipartHead =
    "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n";

std::string Part(const std::string& jpeg) {
  return "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) +
         "\r\n\r\n" + jpeg + "\r\n";
}

// One accepted connection, as the server's script sees it.
class TConnection {
 public:
  TConnection(int fd, const std::atomic<bool>& stop) : fd_(fd), stop_(stop) {}
  // False once the client has gone or the server stops.
  bool Send(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      if (stop_) return false;
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += static_cast<size_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, 50);
      } else {
        return false;
      }
    }
    return true;
  }
  // Keeps the connection open for `ms` (or until the client goes or the server stops). False when
  // the client has gone.
  bool Hold(int ms = 1 << 30) {
    const auto end = TClock::now() + std::chrono::milliseconds(ms);
    while (!stop_ && TClock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        char buf[256];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return false;
      }
    }
    return true;
  }

 private:
  int fd_;
  const std::atomic<bool>& stop_;
};

// Serves each connection, one after the other, with the script; the connection is closed when the
// script returns.
class TScriptedServer {
 public:
  using TScript = std::function<void(TConnection&)>;

  explicit TScriptedServer(TScript script) : script_(std::move(script)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(listen_, 8), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~TScriptedServer() {
    stop_ = true;
    thread_.join();
    ::close(listen_);
  }
  TScriptedServer(const TScriptedServer&) = delete;
  TScriptedServer& operator=(const TScriptedServer&) = delete;

  QString Url(const std::string& path = "/video.mjpg") const {
    return QString::fromStdString("http://127.0.0.1:" + std::to_string(port_) + path);
  }
  int Port() const { return port_; }
  int Requests() const { return requests_.load(); }
  int Closed() const { return closed_.load(); }  // connections over
  std::string LastRequest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastRequest_;
  }

  // A loopback port nobody listens on: bound, then closed again.
  static int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
  }

 private:
  void Run() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string request;
      while (!stop_ && request.find("\r\n\r\n") == std::string::npos) {
        pollfd c{fd, POLLIN, 0};
        if (::poll(&c, 1, 20) <= 0) continue;
        char buf[1024];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      if (request.find("\r\n\r\n") != std::string::npos) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          lastRequest_ = request;
        }
        ++requests_;
        TConnection connection(fd, stop_);
        script_(connection);
      }
      ::close(fd);
      ++closed_;
    }
  }

  TScript script_;
  int listen_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::atomic<int> closed_{0};
  mutable std::mutex mutex_;
  std::string lastRequest_;
};

// Counts a camera's events.
struct TEvents {
  explicit TEvents(TCameraComponent& camera) {
    camera.SetOnSampleBufferReady([this] {
      if (firstNs == 0) firstNs = NowNs();
      ++samples;
    });
    camera.SetOnFailed([this] { ++failures; });
  }
  std::atomic<int> samples{0};
  std::atomic<int> failures{0};
  std::atomic<int64_t> firstNs{0};
};

bool Near(int a, int b, int tolerance) {
  return std::abs(a - b) <= tolerance;
}

// The centre pixel of the frame as BGRA.
const uint8_t* Centre(const TBitmap& bmp) {
  return bmp.ScanLine(bmp.Height() / 2) + 4 * (bmp.Width() / 2);
}

}  // namespace

TEST(MjpegStreamCamera, DecodesTheLatestJpegAtTheScaleTheNeedCovers) {
  const std::string jpeg = MakeJpeg(1280, 720, TJSAMP_420, 200, 40, 40);
  TScriptedServer server([&](TConnection& c) {
    if (c.Send(kMultipartHead + Part(jpeg))) c.Hold();
  });
  TMjpegStreamCamera camera(server.Url());
  TEvents events(camera);
  EXPECT_FALSE(camera.Active());
  EXPECT_TRUE(camera.AvailableCaptureSettings().empty());
  TCameraFrame none;
  EXPECT_FALSE(camera.ReadFrame(none, {}));

  const int64_t activatedNs = NowNs();
  camera.SetActive(true);
  EXPECT_TRUE(camera.Active());
  ASSERT_TRUE(WaitUntil([&] { return events.samples > 0 || camera.Failed(); })) << camera.ErrorText();
  ASSERT_FALSE(camera.Failed()) << camera.ErrorText();

  // A 480 x 320 box takes 3/8 of the picture; the decoder's next halving up is 1/2.
  TCameraFrame fitted;
  ASSERT_TRUE(camera.ReadFrame(fitted, {480, 320}));
  ASSERT_TRUE(fitted.IsYuv());
  EXPECT_EQ(fitted.Width(), 640);
  EXPECT_EQ(fitted.Height(), 360);
  const TYuvImage& yuv = fitted.Yuv();
  EXPECT_EQ(yuv.Packing, TYuvPacking::Planar);
  EXPECT_EQ(yuv.ChromaShiftX, 1);
  EXPECT_EQ(yuv.ChromaShiftY, 1);
  EXPECT_TRUE(yuv.FullRange);
  EXPECT_EQ(yuv.ColorSpace, TYuvColorSpace::BT601);
  EXPECT_GE(fitted.ArrivalNs, activatedNs);
  EXPECT_LE(fitted.ArrivalNs, NowNs());
  TBitmap bmp;
  ASSERT_TRUE(fitted.ToBitmap(bmp));
  EXPECT_TRUE(Near(Centre(bmp)[2], 200, 6) && Near(Centre(bmp)[1], 40, 6) && Near(Centre(bmp)[0], 40, 6));

  // The same JPEG at the same scale is not decoded again: a second reader (whose box asks for the
  // same halving) gets the same planes.
  TCameraFrame again;
  ASSERT_TRUE(camera.ReadFrame(again, {600, 340}));
  EXPECT_EQ(again.Yuv().Plane[0], yuv.Plane[0]);
  EXPECT_EQ(again.ArrivalNs, fitted.ArrivalNs);

  // The whole frame: full size, into planes of its own (the fitted frame's stay as they were).
  TCameraFrame whole;
  ASSERT_TRUE(camera.ReadFrame(whole, {}));
  EXPECT_EQ(whole.Width(), 1280);
  EXPECT_EQ(whole.Height(), 720);
  EXPECT_NE(whole.Yuv().Plane[0], fitted.Yuv().Plane[0]);
  EXPECT_EQ(fitted.Width(), 640);
  // Boxes at a quarter and an eighth of the picture or less.
  for (const auto& [need, width, height] : {std::tuple{TFrameNeed{320, 240}, 320, 180},
                                            {TFrameNeed{100, 90}, 160, 90},
                                            {TFrameNeed{1, 1}, 160, 90}}) {
    TCameraFrame small;
    ASSERT_TRUE(camera.ReadFrame(small, need));
    EXPECT_EQ(small.Width(), width) << need.BoxWidth << "x" << need.BoxHeight;
    EXPECT_EQ(small.Height(), height) << need.BoxWidth << "x" << need.BoxHeight;
  }

  TBitmap full(3, 3, TPixelFormat::RGB);
  ASSERT_TRUE(camera.SampleBufferToBitmap(full));
  EXPECT_EQ(full.PixelFormat(), TPixelFormat::BGRA);
  EXPECT_EQ(full.Width(), 1280);
  EXPECT_EQ(full.Height(), 720);
  EXPECT_TRUE(Near(Centre(full)[2], 200, 6) && Near(Centre(full)[1], 40, 6) && Centre(full)[3] == 255);

  const TVideoCaptureSetting setting = camera.CaptureSetting();
  EXPECT_EQ(setting.Width, 1280);
  EXPECT_EQ(setting.Height, 720);
  ASSERT_EQ(camera.AvailableCaptureSettings().size(), 1u);
  EXPECT_EQ(camera.AvailableCaptureSettings()[0], setting);
}

TEST(MjpegStreamCamera, EachJpegLayoutComesAsPlanesOrAsBgra) {
  // Odd sides: the chroma planes of subsampled layouts round up.
  constexpr int kWidth = 97, kHeight = 61;
  struct Case {
    const char* name;
    int subsamp;
    bool yuv;
    TYuvPacking packing;
    int shiftX, shiftY;
  };
  const Case cases[] = {
      {"4:2:0", TJSAMP_420, true, TYuvPacking::Planar, 1, 1},
      {"4:2:2", TJSAMP_422, true, TYuvPacking::Planar, 1, 0},
      {"4:4:4", TJSAMP_444, true, TYuvPacking::Planar, 0, 0},
      {"grey", TJSAMP_GRAY, true, TYuvPacking::Gray, 0, 0},
      {"4:4:0", TJSAMP_440, false, TYuvPacking::Planar, 0, 0},
      {"4:1:1", TJSAMP_411, false, TYuvPacking::Planar, 0, 0},
  };
  for (const Case& c : cases) {
    const std::string jpeg = MakeJpeg(kWidth, kHeight, c.subsamp, 30, 160, 220);
    TScriptedServer server([&](TConnection& conn) {
      if (conn.Send(kMultipartHead + Part(jpeg))) conn.Hold();
    });
    TMjpegStreamCamera camera(server.Url());
    camera.SetActive(true);
    ASSERT_TRUE(WaitUntil([&] { return camera.FramesReceived() > 0 || camera.Failed(); })) << c.name;
    TCameraFrame frame;
    ASSERT_TRUE(camera.ReadFrame(frame, {})) << c.name;
    EXPECT_EQ(frame.IsYuv(), c.yuv) << c.name;
    EXPECT_EQ(frame.Width(), kWidth) << c.name;
    EXPECT_EQ(frame.Height(), kHeight) << c.name;
    if (c.yuv) {
      EXPECT_EQ(frame.Yuv().Packing, c.packing) << c.name;
      if (c.packing == TYuvPacking::Planar) {
        EXPECT_EQ(frame.Yuv().ChromaShiftX, c.shiftX) << c.name;
        EXPECT_EQ(frame.Yuv().ChromaShiftY, c.shiftY) << c.name;
      }
    } else {
      EXPECT_EQ(frame.Bitmap().PixelFormat(), TPixelFormat::BGRA) << c.name;
    }
    TBitmap bmp;
    ASSERT_TRUE(frame.ToBitmap(bmp)) << c.name;
    for (const auto& [x, y] : {std::pair{0, 0}, {kWidth - 1, kHeight - 1}, {kWidth / 2, kHeight / 2}}) {
      const uint8_t* p = bmp.ScanLine(y) + 4 * x;
      if (c.packing == TYuvPacking::Gray) {
        // The grey of (30,160,220) by BT.601's weights.
        EXPECT_TRUE(Near(p[0], 128, 6) && p[0] == p[1] && p[1] == p[2]) << c.name << " at " << x << "," << y;
      } else {
        EXPECT_TRUE(Near(p[2], 30, 8) && Near(p[1], 160, 8) && Near(p[0], 220, 8))
            << c.name << " at " << x << "," << y << ": " << int(p[2]) << "," << int(p[1]) << "," << int(p[0]);
      }
      EXPECT_EQ(p[3], 255) << c.name;
    }
  }
}

TEST(MjpegStreamCamera, OnlyTheLatestJpegIsKeptUntilItIsRead) {
  // One frame; once it has been read, forty-nine more at once, each a different grey.
  constexpr int kFrames = 50;
  const auto frameOf = [](int i) {
    const auto grey = static_cast<uint8_t>(i * 5);
    return Part(MakeJpeg(64, 48, TJSAMP_420, grey, grey, grey));
  };
  std::string burst;
  for (int i = 1; i < kFrames; ++i)
    burst += frameOf(i);
  std::atomic<bool> firstRead{false};
  TScriptedServer server([&](TConnection& c) {
    if (!c.Send(kMultipartHead + frameOf(0))) return;
    while (!firstRead && c.Hold(5)) {
    }
    if (c.Send(burst)) c.Hold();
  });
  TMjpegStreamCamera camera(server.Url());
  ASSERT_TRUE(camera.SampleEventMustNotWait());
  EXPECT_FALSE(camera.HasUnreadSample());
  TEvents events(camera);
  camera.SetActive(true);
  const auto centreGrey = [&] {
    TCameraFrame frame;
    if (!camera.ReadFrame(frame, {}) || !frame.IsYuv()) return -1;
    const TYuvImage& yuv = frame.Yuv();
    return static_cast<int>(yuv.Plane[0][yuv.Stride[0] * 24 + 32]);
  };

  ASSERT_TRUE(WaitUntil([&] { return events.samples >= 1 || camera.Failed(); })) << camera.ErrorText();
  EXPECT_TRUE(camera.HasUnreadSample());
  EXPECT_TRUE(Near(centreGrey(), 0, 3));
  EXPECT_FALSE(camera.HasUnreadSample());
  firstRead = true;

  // Nobody reads while the burst comes: the socket is read to the end all the same, the events
  // do not hold the reader up, and what is read then is the last frame.
  ASSERT_TRUE(WaitUntil([&] { return camera.FramesReceived() == kFrames || camera.Failed(); }))
      << camera.FramesReceived() << " " << camera.ErrorText();
  EXPECT_GE(events.samples, 2);
  EXPECT_LE(events.samples, kFrames);
  EXPECT_TRUE(camera.HasUnreadSample());
  EXPECT_TRUE(Near(centreGrey(), (kFrames - 1) * 5, 3));
  EXPECT_FALSE(camera.HasUnreadSample());
  EXPECT_FALSE(camera.Failed()) << camera.ErrorText();
}

TEST(MjpegStreamCamera, FramesComeAtOnceAndTheRateIsMeasured) {
  const std::string jpeg = MakeJpeg(320, 240, TJSAMP_422, 90, 90, 90);
  TScriptedServer server([&](TConnection& c) {
    if (!c.Send(kMultipartHead)) return;
    while (c.Send(Part(jpeg)) && c.Hold(50)) {
    }
  });
  TMjpegStreamCamera camera(server.Url());
  TEvents events(camera);
  const int64_t activatedNs = NowNs();
  camera.SetActive(true);
  ASSERT_TRUE(WaitUntil([&] { return events.samples >= 5 || camera.Failed(); })) << camera.ErrorText();
  // No start-up buffering: the first frame is there as soon as the server has sent it.
  EXPECT_LT(events.firstNs - activatedNs, int64_t{1000000000});
  const TVideoCaptureSetting setting = camera.CaptureSetting();
  EXPECT_EQ(setting.Width, 320);
  EXPECT_EQ(setting.Height, 240);
  EXPECT_GT(setting.FrameRate, 0.0);
}

TEST(MjpegStreamCamera, FailuresSayWhyOnce) {
  const std::string jpeg = MakeJpeg(64, 48, TJSAMP_420, 10, 20, 30);
  struct Case {
    const char* name;
    std::function<void(TConnection&)> script;  // null: nobody listens
    const char* reason;                        // words the error text holds
    bool notMjpeg;
  };
  const Case cases[] = {
      {"refused", nullptr, "Connection refused", false},
      {"not found",
       [](TConnection& c) { c.Send("HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n\r\n<html>"); },
       "answered 404 Not Found", false},
      {"garbage",
       [](TConnection& c) {
         std::string junk(4096, '\0');
         uint32_t x = 0x9E3779B9u;
         for (char& ch : junk) {
           x ^= x << 13;
           x ^= x >> 17;
           x ^= x << 5;
           ch = static_cast<char>(x | 0x80);
         }
         c.Send(junk);
       },
       "not HTTP", false},
      {"a video",
       [](TConnection& c) {
         if (c.Send("HTTP/1.0 200 OK\r\nContent-Type: video/x-msvideo\r\n\r\nRIFF....AVI LIST")) c.Hold();
       },
       "not MJPEG (video/x-msvideo)", true},
      {"silent server", [](TConnection& c) { c.Hold(); }, "stalled", false},
      {"stream goes quiet",
       [&](TConnection& c) {
         if (c.Send(kMultipartHead + Part(jpeg))) c.Hold();
       },
       "stalled", false},
      {"stream ends", [&](TConnection& c) { c.Send(kMultipartHead + Part(jpeg) + Part(jpeg) + Part(jpeg)); },
       "ended", false},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TScriptedServer> server;
    QString url =
        QString::fromStdString("http://127.0.0.1:" + std::to_string(TScriptedServer::ClosedPort()) + "/");
    if (c.script) {
      server = std::make_unique<TScriptedServer>(c.script);
      url = server->Url();
    }
    TMjpegStreamCamera camera(url);
    TEvents events(camera);
    camera.SetStallLimitMs(700);
    camera.SetActive(true);
    ASSERT_TRUE(WaitUntil([&] { return events.failures > 0; })) << c.name;
    EXPECT_TRUE(camera.Failed()) << c.name;
    EXPECT_FALSE(camera.Active()) << c.name;
    EXPECT_NE(camera.ErrorText().find(c.reason), std::string::npos) << c.name << ": " << camera.ErrorText();
    EXPECT_NE(camera.ErrorText().find(url.toStdString()), std::string::npos)
        << c.name << ": " << camera.ErrorText();
    EXPECT_EQ(camera.NotMjpeg(), c.notMjpeg) << c.name;
    // Once, and for good: switching on again changes nothing.
    camera.SetActive(true);
    EXPECT_FALSE(camera.Active()) << c.name;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(events.failures, 1) << c.name;
    if (server) {
      EXPECT_EQ(server->Requests(), 1) << c.name;
    }
  }
}

TEST(MjpegStreamCamera, SwitchingOffHangsUpAndOnConnectsAgain) {
  const std::string jpeg = MakeJpeg(64, 48, TJSAMP_420, 10, 200, 10);
  TScriptedServer server([&](TConnection& c) {
    if (!c.Send(kMultipartHead)) return;
    while (c.Send(Part(jpeg)) && c.Hold(30)) {
    }
  });
  TMjpegStreamCamera camera(server.Url());
  TEvents events(camera);
  camera.SetActive(true);
  ASSERT_TRUE(WaitUntil([&] { return events.samples >= 2 || camera.Failed(); })) << camera.ErrorText();

  camera.SetActive(false);
  EXPECT_FALSE(camera.Active());
  ASSERT_TRUE(WaitUntil([&] { return server.Closed() == 1; }));
  const int stoppedAt = events.samples;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // ten frame times
  EXPECT_EQ(events.samples, stoppedAt);

  camera.SetActive(true);
  ASSERT_TRUE(WaitUntil([&] { return events.samples >= stoppedAt + 2 || camera.Failed(); }))
      << camera.ErrorText();
  EXPECT_EQ(server.Requests(), 2);
  EXPECT_FALSE(camera.Failed());
  EXPECT_EQ(events.failures, 0);
}

TEST(MjpegStreamCamera, RequestCarriesPathQueryHostAndCredentials) {
  TScriptedServer server([](TConnection& c) { c.Send("HTTP/1.0 401 Unauthorized\r\n\r\n"); });
  const QString url =
      QStringLiteral("http://viewer:s%40cret@127.0.0.1:%1/cgi-bin/mjpg?res=half&fps=5").arg(server.Port());
  TMjpegStreamCamera camera(url);
  camera.SetActive(true);
  ASSERT_TRUE(WaitUntil([&] { return camera.Failed(); }));
  const std::string request = server.LastRequest();
  EXPECT_EQ(request.rfind("GET /cgi-bin/mjpg?res=half&fps=5 HTTP/1.", 0), 0u) << request;
  EXPECT_NE(request.find("\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n"), std::string::npos)
      << request;
  // base64("viewer:s@cret")
  EXPECT_NE(request.find("\r\nAuthorization: Basic dmlld2VyOnNAY3JldA==\r\n"), std::string::npos) << request;
  // The password never shows in a text.
  EXPECT_NE(camera.ErrorText().find("401 Unauthorized"), std::string::npos) << camera.ErrorText();
  EXPECT_EQ(camera.ErrorText().find("cret"), std::string::npos) << camera.ErrorText();
}

TEST(MjpegStreamCamera, SnapshotServerIsAskedAgainAndAgain) {
  const std::string jpeg = MakeJpeg(64, 48, TJSAMP_444, 250, 250, 0);
  TScriptedServer server([&](TConnection& c) {
    c.Send("HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) +
           "\r\n\r\n" + jpeg);
  });
  TMjpegStreamCamera camera(server.Url("/snapshot.jpg"));
  TEvents events(camera);
  camera.SetActive(true);
  ASSERT_TRUE(WaitUntil([&] { return camera.FramesReceived() >= 3 || camera.Failed(); }))
      << camera.ErrorText();
  EXPECT_GE(server.Requests(), 3);
  TCameraFrame frame;
  EXPECT_TRUE(camera.ReadFrame(frame, {}));
  EXPECT_EQ(frame.Width(), 64);
  EXPECT_FALSE(camera.Failed()) << camera.ErrorText();
}

TEST(MjpegStreamCamera, AFrameThatCannotBeDecodedIsSkippedAndTheStreamGoesOn) {
  const std::string good = MakeJpeg(64, 48, TJSAMP_420, 0, 0, 255);
  std::atomic<bool> sendGood{false};
  TScriptedServer server([&](TConnection& c) {
    if (!c.Send(kMultipartHead + Part("\xFF\xD8 this is no JPEG at all \xFF\xD9"))) return;
    while (!sendGood && c.Hold(10)) {
    }
    if (c.Send(Part(good))) c.Hold();
  });
  TMjpegStreamCamera camera(server.Url());
  camera.SetActive(true);
  ASSERT_TRUE(WaitUntil([&] { return camera.FramesReceived() == 1 || camera.Failed(); }));
  TCameraFrame frame;
  EXPECT_FALSE(camera.ReadFrame(frame, {}));
  EXPECT_FALSE(camera.ReadFrame(frame, {240, 160}));
  TBitmap bmp;
  EXPECT_FALSE(camera.SampleBufferToBitmap(bmp));
  EXPECT_FALSE(camera.Failed());

  sendGood = true;
  ASSERT_TRUE(WaitUntil([&] { return camera.FramesReceived() == 2 || camera.Failed(); }));
  EXPECT_TRUE(camera.ReadFrame(frame, {}));
  EXPECT_EQ(frame.Width(), 64);
  EXPECT_FALSE(camera.Failed()) << camera.ErrorText();
}

TEST(MjpegStreamCamera, TakesPlainHttpAddressesOnly) {
  struct Case {
    const char* url;
    bool taken;
  };
  const Case cases[] = {
      {"http://cam.local/video.mjpg", true},
      {"HTTP://10.0.0.2:8080/", true},
      {"https://cam.local/video", false},
      {"rtsp://cam.local/stream", false},
      {"file:///tmp/x.mjpg", false},
      {"http:///nohost", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TMjpegStreamCamera::Handles(QString::fromUtf8(c.url)), c.taken) << c.url;
    if (c.taken) continue;
    TMjpegStreamCamera camera(QString::fromUtf8(c.url));
    EXPECT_TRUE(camera.Failed()) << c.url;
    EXPECT_FALSE(camera.ErrorText().empty()) << c.url;
    camera.SetActive(true);
    EXPECT_FALSE(camera.Active()) << c.url;
  }
}

// Frames are decoded with the accurate inverse transform: TurboJPEG's fast one was measured at up
// to 9 levels off on a textured picture (0.65 on average) for about 7% of the decode, and it moved a
// flat colour's centre too. The planes must equal the accurate decode of the same bytes.
TEST(MjpegStreamCamera, DecodeIsTheAccurateTransform) {
  for (const int quality : {75, 95}) {
    SCOPED_TRACE(quality);
    const std::string jpeg = MakeTexturedJpeg(320, 240, quality);
    TScriptedServer server([&](TConnection& c) {
      if (c.Send(kMultipartHead + Part(jpeg))) c.Hold();
    });
    TMjpegStreamCamera camera(server.Url());
    TEvents events(camera);
    camera.SetActive(true);
    ASSERT_TRUE(WaitUntil([&] { return events.samples > 0 || camera.Failed(); })) << camera.ErrorText();
    TCameraFrame frame;
    ASSERT_TRUE(camera.ReadFrame(frame, {}));
    ASSERT_TRUE(frame.IsYuv());
    const TYuvImage& got = frame.Yuv();

    // The accurate decode of the same bytes.
    tjhandle tj = tjInitDecompress();
    std::vector<uint8_t> planes[3];
    unsigned char* dst[3];
    int strides[3];
    for (int i = 0; i < 3; ++i) {
      strides[i] = tjPlaneWidth(i, 320, TJSAMP_420);
      planes[i].resize(static_cast<size_t>(strides[i]) * tjPlaneHeight(i, 240, TJSAMP_420));
      dst[i] = planes[i].data();
    }
    ASSERT_EQ(tjDecompressToYUVPlanes(tj, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(),
                                      dst, 320, strides, 240, 0),
              0);
    tjDestroy(tj);
    int worst = 0;
    double total = 0;
    size_t count = 0;
    for (int i = 0; i < 3; ++i)
      for (int y = 0; y < tjPlaneHeight(i, 240, TJSAMP_420); ++y)
        for (int x = 0; x < strides[i]; ++x) {
          const int d = std::abs(got.Plane[i][static_cast<size_t>(y) * got.Stride[i] + x] -
                                 planes[i][static_cast<size_t>(y) * strides[i] + x]);
          worst = std::max(worst, d);
          total += d;
          ++count;
        }
    EXPECT_EQ(worst, 0) << "mean difference " << total / static_cast<double>(count);
    camera.SetActive(false);
  }
}
