#include "camera/MjpegStreamCamera.h"

#include <QByteArray>
#include <QUrl>
#include <QtGlobal>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "camera/MjpegMultipart.h"

namespace {

using TClock = std::chrono::steady_clock;

// The longest single wait of the reader: it looks at the stall limit at least this often.
constexpr int kPollSliceMs = 250;
// A snapshot server (one image per request) is asked again no more often than this.
constexpr auto kMinSnapshotInterval = std::chrono::milliseconds(40);
constexpr size_t kReadChunk = 64 * 1024;
// Frames the frame rate is measured over.
constexpr size_t kRateWindow = 16;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(TClock::now().time_since_epoch()).count();
}

std::string ErrnoText(int err) {
  char buf[256];
  // The GNU strerror_r returns the text (maybe not in buf).
  return strerror_r(err, buf, sizeof buf);
}

struct TFd {
  int fd = -1;
  TFd() = default;
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() { Reset(); }
  void Reset(int value = -1) {
    if (fd >= 0) ::close(fd);
    fd = value;
  }
};

// A host name looked up on a thread of its own, so that a slow name server holds up neither the
// reader's wake-ups nor the component's destruction: a lookup nobody waits for any more finishes
// alone and frees its result.
struct TLookup {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  int rc = 0;
  addrinfo* result = nullptr;
  ~TLookup() {
    if (result != nullptr) freeaddrinfo(result);
  }
};

std::shared_ptr<TLookup> StartLookup(const std::string& host, const std::string& port) {
  auto lookup = std::make_shared<TLookup>();
  std::thread([lookup, host, port] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* result = nullptr;
    const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &result);
    std::lock_guard<std::mutex> lock(lookup->mutex);
    lookup->rc = rc;
    lookup->result = result;
    lookup->finished = true;
    lookup->done.notify_all();
  }).detach();
  return lookup;
}

bool Fatal(tjhandle tj, int rc) {
  return rc != 0 && tjGetErrorCode(tj) == TJERR_FATAL;
}

size_t Align32(int n) {
  return (static_cast<size_t>(n) + 31) & ~size_t{31};
}

// Spare plane buffers: a decode takes one, and the frame that shows it gives it back when it lets
// go (on whatever thread), so that steady streaming allocates nothing.
struct TPlanePool {
  std::mutex mutex;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> spare;
};

std::shared_ptr<std::vector<uint8_t>> TakePlanes(const std::shared_ptr<TPlanePool>& pool, size_t bytes) {
  std::unique_ptr<std::vector<uint8_t>> buf;
  {
    std::lock_guard<std::mutex> lock(pool->mutex);
    if (!pool->spare.empty()) {
      buf = std::move(pool->spare.back());
      pool->spare.pop_back();
    }
  }
  if (!buf) buf = std::make_unique<std::vector<uint8_t>>();
  buf->resize(bytes);
  return std::shared_ptr<std::vector<uint8_t>>(buf.release(), [pool](std::vector<uint8_t>* p) {
    std::unique_ptr<std::vector<uint8_t>> owned(p);
    std::lock_guard<std::mutex> lock(pool->mutex);
    if (pool->spare.size() < 3) pool->spare.push_back(std::move(owned));
  });
}

}  // namespace

struct TMjpegStreamCamera::TTarget {
  std::string host;  // as the resolver takes it (an IPv6 address without brackets)
  std::string port;
  std::string request;  // the whole GET request
};

struct TMjpegStreamCamera::TReaderState {
  tjhandle tj = nullptr;  // for the headers of arriving JPEGs
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kReadChunk);
  std::vector<uint8_t> spare;  // the buffer a part is swapped into
  int64_t arrivals[kRateWindow] = {};
  size_t arrivalCount = 0;
  int64_t stallFromNs = 0;  // the stall limit counts from here: activation or the last frame
  ~TReaderState() {
    if (tj != nullptr) tjDestroy(tj);
  }
  double Rate() const {
    const size_t n = std::min(arrivalCount, kRateWindow);
    if (n < 2) return 0;
    const int64_t last = arrivals[(arrivalCount - 1) % kRateWindow];
    const int64_t first = arrivals[(arrivalCount - n) % kRateWindow];
    return last > first ? static_cast<double>(n - 1) * 1e9 / static_cast<double>(last - first) : 0;
  }
};

struct TMjpegStreamCamera::TDecoder {
  tjhandle tj = nullptr;
  std::shared_ptr<TPlanePool> pool = std::make_shared<TPlanePool>();

  // The JPEG being decoded: a copy of the latest one.
  std::vector<uint8_t> jpeg;
  uint64_t jpegSeq = 0;
  int64_t jpegArrivalNs = 0;
  bool headerOk = false;
  int width = 0, height = 0, subsamp = 0, colorspace = 0;

  // The last decode, shown again as long as neither the JPEG nor the scale changes.
  uint64_t decodedSeq = 0;
  tjscalingfactor decodedScale{0, 0};
  bool decodedYuv = false;
  TYuvImage image;
  std::shared_ptr<const void> keeper;
  TBitmap bitmap;

  uint64_t warnedConnection = 0;

  ~TDecoder() {
    keeper.reset();
    if (tj != nullptr) tjDestroy(tj);
  }
};

namespace {

// The smallest scale the decoder offers that is at least eighths/8, among the halvings (1/8, 1/4,
// 1/2, 1): libjpeg-turbo has vector code for those inverse transforms only, and the others (3/8,
// 3/4 ...) cost more than decoding at the next halving up (measured: 640x480 at 6/8 ~1.5x the time
// of the full size).
tjscalingfactor ScaleFor(int32_t eighths) {
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  tjscalingfactor best{1, 1};
  for (int i = 0; i < count && factors != nullptr; ++i) {
    const tjscalingfactor f = factors[i];
    const bool halving = f.num == 1 && (f.denom == 1 || f.denom == 2 || f.denom == 4 || f.denom == 8);
    if (!halving) continue;
    if (f.denom <= 0 || f.num * 8 < eighths * f.denom) continue;  // smaller than asked
    if (f.num * best.denom < best.num * f.denom) best = f;
  }
  return best;
}

}  // namespace

bool TMjpegStreamCamera::Handles(const QString& location) {
  const QUrl url(location.trimmed());
  return url.isValid() && url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 &&
         !url.host().isEmpty();
}

TMjpegStreamCamera::TMjpegStreamCamera(const QString& location) : decoder_(std::make_unique<TDecoder>()) {
  const QUrl url(location.trimmed());
  shownUrl_ = url.isValid() ? url.toString(QUrl::RemovePassword).toStdString() : location.toStdString();
  if (!Handles(location)) {
    errorText_ = "Not an http stream address: " + shownUrl_;
    failed_ = true;
    return;
  }
  target_ = std::make_unique<TTarget>();
  target_->host = url.host(QUrl::FullyEncoded).toStdString();
  const int port = url.port(80);
  target_->port = std::to_string(port);

  // The request is put together as a QByteArray: GCC 12 at -O3 warns falsely (-Wrestrict) about
  // std::string concatenations that start with a literal.
  const QByteArray host = QByteArray::fromStdString(target_->host);
  QByteArray hostHeader = host.contains(':') ? "[" + host + "]" : host;
  if (port != 80) hostHeader += ":" + QByteArray::number(port);
  QByteArray path = url.path(QUrl::FullyEncoded).toUtf8();
  if (path.isEmpty()) path = "/";
  if (url.hasQuery()) path += "?" + url.query(QUrl::FullyEncoded).toUtf8();
  QByteArray request = "GET " + path + " HTTP/1.0\r\nHost: " + hostHeader +
                       "\r\nUser-Agent: QxVovoriRerur\r\nAccept: multipart/x-mixed-replace, image/jpeg\r\n"
                       "Connection: close\r\n";
  if (!url.userName().isEmpty() || !url.password().isEmpty()) {
    const QByteArray credentials =
        (url.userName(QUrl::FullyDecoded) + QLatin1Char(':') + url.password(QUrl::FullyDecoded)).toUtf8();
    request += "Authorization: Basic " + credentials.toBase64() + "\r\n";
  }
  request += "\r\n";
  target_->request = request.toStdString();
}

TMjpegStreamCamera::~TMjpegStreamCamera() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
    requested_ = false;
  }
  readerWake_.notify_all();
  Wake();
  // The reader never waits for anybody (its events return at once): a poll woken by the pipe ends
  // it at once.
  if (reader_.joinable()) reader_.join();
  if (wakeRead_ >= 0) ::close(wakeRead_);
  if (wakeWrite_ >= 0) ::close(wakeWrite_);
}

bool TMjpegStreamCamera::Active() const {
  return requested_.load() && !failed_.load();
}

void TMjpegStreamCamera::SetActive(bool value) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_ || quit_) return;
    if (value && !requested_) readSeq_ = latestSeq_;  // a frame from before the pause is no news
    requested_ = value;
    if (value && !reader_.joinable()) StartReader();
  }
  readerWake_.notify_all();
  Wake();
}

void TMjpegStreamCamera::StartReader() {
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
  }
  reader_ = std::thread([this] { ReaderRun(); });
}

void TMjpegStreamCamera::Wake() {
  if (wakeWrite_ < 0) return;
  const char byte = 1;
  // A full pipe already holds a wake-up.
  [[maybe_unused]] const ssize_t n = ::write(wakeWrite_, &byte, 1);
}

bool TMjpegStreamCamera::StopRequested() const {
  return quit_.load() || !requested_.load() || failed_.load();
}

TVideoCaptureSetting TMjpegStreamCamera::CaptureSetting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return streamSetting_.Width > 0 ? streamSetting_ : storedSetting_;
}

void TMjpegStreamCamera::SetCaptureSetting(const TVideoCaptureSetting& setting) {
  std::lock_guard<std::mutex> lock(mutex_);
  storedSetting_ = setting;
}

std::vector<TVideoCaptureSetting> TMjpegStreamCamera::AvailableCaptureSettings() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (streamSetting_.Width <= 0) return {};
  return {streamSetting_};
}

std::string TMjpegStreamCamera::ErrorText() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return errorText_;
}

void TMjpegStreamCamera::Fail(const std::string& text, bool notMjpeg) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_) return;
    errorText_ = text;
    notMjpeg_ = notMjpeg;
    failed_ = true;
  }
  NotifyFailed();
}

bool TMjpegStreamCamera::HasUnreadSample() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return latestSeq_ != readSeq_;
}

// --- the reader thread --------------------------------------------------------------------------

void TMjpegStreamCamera::ReaderRun() {
  TReaderState rs;
  rs.tj = tjInitDecompress();
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    readerWake_.wait(lock, [this] { return quit_ || (requested_ && !failed_); });
    if (quit_) break;
    lock.unlock();
    rs.arrivalCount = 0;
    rs.stallFromNs = NowNs();
    while (true) {
      const auto started = TClock::now();
      if (RunSession(rs) != TSession::ImageDone) break;
      // A snapshot server: ask for the next image, though not faster than the pace allows.
      lock.lock();
      readerWake_.wait_until(lock, started + kMinSnapshotInterval, [this] { return StopRequested(); });
      lock.unlock();
      if (StopRequested()) break;
    }
    lock.lock();
  }
}

int TMjpegStreamCamera::WaitFd(int fd, short events, int timeoutMs) {
  pollfd fds[2] = {{fd, events, 0}, {wakeRead_, POLLIN, 0}};
  const int rc = ::poll(fds, wakeRead_ >= 0 ? 2 : 1, std::max(0, timeoutMs));
  if (rc <= 0) return 0;  // a time-out, or a signal: the caller looks at the clock again
  if (fds[1].revents != 0) {
    char drain[64];
    while (::read(wakeRead_, drain, sizeof drain) > 0) {
    }
    if (fds[0].revents == 0) return -1;
  }
  return fds[0].revents != 0 ? 1 : 0;
}

void TMjpegStreamCamera::Publish(TReaderState& rs, std::vector<uint8_t>& jpeg, int64_t arrivalNs,
                                 uint64_t parts) {
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  const bool header =
      rs.tj != nullptr && tjDecompressHeader3(rs.tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()),
                                              &width, &height, &subsamp, &colorspace) == 0;
  rs.arrivals[rs.arrivalCount % kRateWindow] = arrivalNs;
  ++rs.arrivalCount;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::swap(latest_, jpeg);
    ++latestSeq_;
    latestArrivalNs_ = arrivalNs;
    if (header && width > 0 && height > 0) streamSetting_ = {width, height, rs.Rate()};
    // Counted once the latest of them can be read: whoever sees the count sees the frame.
    framesReceived_ += parts;
  }
  // One event for each frame; the receiver takes note and returns (the reader never waits), and
  // reads only the latest when it gets to it.
  if (requested_ && !failed_) NotifySampleReady();
}

TMjpegStreamCamera::TSession TMjpegStreamCamera::RunSession(TReaderState& rs) {
  ++connection_;
  const auto stallLimitNs = [this] { return static_cast<int64_t>(stallLimitMs_.load()) * 1000000; };
  const auto stalled = [&] { return NowNs() - rs.stallFromNs > stallLimitNs(); };
  const auto stallText = [this] {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", stallLimitMs_.load() / 1000.0);
    return "No video frame for " + std::string(seconds) + " s: the source has stalled (" + shownUrl_ + ").";
  };
  // Milliseconds to the next look at the clock: the stall limit or a slice, whichever is first.
  const auto sliceMs = [&](int64_t deadlineNs) {
    const int64_t left = (deadlineNs - NowNs()) / 1000000 + 1;
    return static_cast<int>(std::clamp<int64_t>(left, 1, kPollSliceMs));
  };

  // The address: a numeric one at once, a name on a lookup thread.
  std::shared_ptr<TLookup> lookup;
  addrinfo* numeric = nullptr;
  {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    if (getaddrinfo(target_->host.c_str(), target_->port.c_str(), &hints, &numeric) != 0) numeric = nullptr;
  }
  struct TFreeInfo {
    addrinfo* p;
    ~TFreeInfo() {
      if (p != nullptr) freeaddrinfo(p);
    }
  } freeNumeric{numeric};
  const addrinfo* addresses = numeric;
  if (addresses == nullptr) {
    lookup = StartLookup(target_->host, target_->port);
    std::unique_lock<std::mutex> lock(lookup->mutex);
    while (!lookup->finished) {
      if (StopRequested()) return TSession::Stopped;
      if (stalled()) {
        Fail("Cannot find the host " + target_->host + ": no answer (" + shownUrl_ + ")");
        return TSession::Failed;
      }
      lookup->done.wait_for(lock, std::chrono::milliseconds(20));
    }
    if (lookup->rc != 0 || lookup->result == nullptr) {
      Fail("Cannot find the host " + target_->host + ": " + gai_strerror(lookup->rc) + " (" + shownUrl_ +
           ")");
      return TSession::Failed;
    }
    addresses = lookup->result;
  }

  // Connect, trying each address in turn, within the connect time-out.
  const int64_t connectDeadline =
      NowNs() +
      static_cast<int64_t>(std::min(kConnectTimeoutMs, std::max(1, stallLimitMs_.load()))) * 1000000;
  TFd sock;
  std::string why = "no address";
  for (const addrinfo* ai = addresses; ai != nullptr && sock.fd < 0; ai = ai->ai_next) {
    TFd fd;
    fd.Reset(::socket(ai->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.fd < 0) {
      why = ErrnoText(errno);
      continue;
    }
    if (::connect(fd.fd, ai->ai_addr, ai->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        why = ErrnoText(errno);
        continue;
      }
      int ready = 0;
      while (ready == 0) {
        if (StopRequested()) return TSession::Stopped;
        if (NowNs() >= connectDeadline) break;
        ready = WaitFd(fd.fd, POLLOUT, sliceMs(connectDeadline));
        if (ready < 0) ready = 0;
      }
      if (ready == 0) {
        why = "timed out";
        continue;
      }
      int err = 0;
      socklen_t len = sizeof err;
      if (::getsockopt(fd.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
      if (err != 0) {
        why = ErrnoText(err);
        continue;
      }
    }
    sock.Reset(fd.fd);
    fd.fd = -1;
  }
  lookup.reset();
  if (sock.fd < 0) {
    Fail("Cannot connect to " + shownUrl_ + ": " + why);
    return TSession::Failed;
  }

  // The request.
  const std::string& request = target_->request;
  for (size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(sock.fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      Fail("The connection was lost (" + ErrnoText(errno) + "): " + shownUrl_);
      return TSession::Failed;
    }
    if (StopRequested()) return TSession::Stopped;
    if (stalled()) {
      Fail(stallText());
      return TSession::Failed;
    }
    WaitFd(sock.fd, POLLOUT, sliceMs(rs.stallFromNs + stallLimitNs()));
  }

  // The answer.
  uint64_t parts = 0;  // complete parts since the last publish; rs.spare holds the latest
  TMjpegMultipartReader reader([&](std::vector<uint8_t>& jpeg) {
    std::swap(rs.spare, jpeg);
    ++parts;
  });
  const auto publishPart = [&] {
    if (parts == 0) return;
    const int64_t now = NowNs();
    Publish(rs, rs.spare, now, parts);
    parts = 0;
    rs.stallFromNs = now;
  };
  const auto failForReader = [&] {
    switch (reader.Error()) {
      case TMjpegError::NotHttp:
        Fail("The server's answer is not HTTP: " + shownUrl_);
        break;
      case TMjpegError::HttpStatus:
        Fail("The server answered " + std::to_string(reader.StatusCode()) +
             (reader.StatusText().empty() ? "" : " " + reader.StatusText()) + ": " + shownUrl_);
        break;
      case TMjpegError::NotMjpeg:
        Fail("The stream is not MJPEG (" +
                 (reader.ContentType().empty() ? std::string("no content type") : reader.ContentType()) +
                 "): " + shownUrl_,
             true);
        break;
      case TMjpegError::Unsupported:
        Fail("The stream comes in a transfer encoding this reader does not take: " + shownUrl_, true);
        break;
      case TMjpegError::HeadTooLarge:
        Fail("The server's headers are too long: " + shownUrl_);
        break;
      case TMjpegError::PartTooLarge:
        Fail("A frame of the stream is larger than " +
             std::to_string(TMjpegMultipartReader::kDefaultMaxPartBytes >> 20) + " MiB: " + shownUrl_);
        break;
      case TMjpegError::None:
        break;
    }
  };

  while (true) {
    if (StopRequested()) return TSession::Stopped;
    if (stalled()) {
      Fail(stallText());
      return TSession::Failed;
    }
    const int ready = WaitFd(sock.fd, POLLIN, sliceMs(rs.stallFromNs + stallLimitNs()));
    if (ready <= 0) continue;
    const ssize_t n = ::recv(sock.fd, rs.buffer.data(), rs.buffer.size(), 0);
    if (n > 0) {
      // Everything that came in one read is parsed before the latest part is published: the
      // parts before it in the same read are old already.
      reader.Feed(rs.buffer.data(), static_cast<size_t>(n));
      publishPart();
      if (reader.Failed()) {
        failForReader();
        return TSession::Failed;
      }
      if (reader.Ended()) {
        if (reader.BodyKind() == TMjpegBodyKind::SingleImage && reader.Parts() > 0)
          return TSession::ImageDone;
        Fail("The stream has ended: " + shownUrl_);
        return TSession::Failed;
      }
      continue;
    }
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      Fail("The connection was lost (" + ErrnoText(errno) + "): " + shownUrl_);
      return TSession::Failed;
    }
    // The server closed the connection.
    reader.Finish();
    publishPart();
    if (reader.Failed()) {
      failForReader();
    } else if (reader.BodyKind() == TMjpegBodyKind::SingleImage && reader.Parts() > 0) {
      return TSession::ImageDone;
    } else if (reader.BodyKind() == TMjpegBodyKind::Unknown) {
      Fail("The server closed the connection without an answer: " + shownUrl_);
    } else {
      Fail("The stream has ended: " + shownUrl_);
    }
    return TSession::Failed;
  }
}

// --- decoding -----------------------------------------------------------------------------------

bool TMjpegStreamCamera::LoadLatest(TDecoder& d) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (latestSeq_ == 0) return false;
    readSeq_ = latestSeq_;
    if (latestSeq_ == d.jpegSeq) return true;
    // Taken, not copied: latest_ is read only when its sequence number is new, so the decoder's
    // previous JPEG it gets back is never read; the reader's next publish replaces it.
    std::swap(d.jpeg, latest_);
    d.jpegSeq = latestSeq_;
    d.jpegArrivalNs = latestArrivalNs_;
  }
  if (d.tj == nullptr) d.tj = tjInitDecompress();
  d.headerOk = d.tj != nullptr &&
               tjDecompressHeader3(d.tj, d.jpeg.data(), static_cast<unsigned long>(d.jpeg.size()), &d.width,
                                   &d.height, &d.subsamp, &d.colorspace) == 0 &&
               d.width > 0 && d.height > 0;
  return true;
}

void TMjpegStreamCamera::WarnUndecodable(TDecoder& d) {
  const uint64_t connection = connection_.load();
  if (d.warnedConnection == connection) return;
  d.warnedConnection = connection;
  qWarning("MJPEG stream %s: a frame cannot be decoded (%s)", shownUrl_.c_str(),
           d.tj != nullptr ? tjGetErrorStr2(d.tj) : "no decoder");
}

// The latest JPEG with a header the decoder read; one that has none is said (once per stream).
bool TMjpegStreamCamera::LoadDecodable(TDecoder& d) {
  if (!LoadLatest(d)) return false;
  if (d.headerOk) return true;
  WarnUndecodable(d);
  return false;
}

bool TMjpegStreamCamera::ReadFrame(TCameraFrame& frame, const TFrameNeed& need) {
  std::lock_guard<std::mutex> decodeLock(decodeMutex_);
  TDecoder& d = *decoder_;
  if (!LoadDecodable(d)) return false;
  const tjscalingfactor scale = ScaleFor(CoveringEighths(d.width, d.height, need));
  if (d.decodedSeq != d.jpegSeq || d.decodedScale.num != scale.num || d.decodedScale.denom != scale.denom) {
    const int width = TJSCALED(d.width, scale);
    const int height = TJSCALED(d.height, scale);
    // Planes for the layouts the YUV view takes; the rest (4:4:0, 4:1:1, CMYK, RGB) as BGRA.
    const bool ycc = d.colorspace == TJCS_YCbCr || d.colorspace == TJCS_GRAY;
    const bool gray = d.subsamp == TJSAMP_GRAY;
    const bool yuv =
        ycc && (gray || d.subsamp == TJSAMP_420 || d.subsamp == TJSAMP_422 || d.subsamp == TJSAMP_444);
    d.decodedSeq = 0;
    d.keeper.reset();
    if (yuv) {
      const int planeCount = gray ? 1 : 3;
      int strides[3] = {0, 0, 0};
      size_t offsets[3] = {0, 0, 0};
      size_t total = 0;
      for (int i = 0; i < planeCount; ++i) {
        strides[i] = static_cast<int>(Align32(tjPlaneWidth(i, width, d.subsamp)));
        offsets[i] = total;
        total += static_cast<size_t>(strides[i]) * static_cast<size_t>(tjPlaneHeight(i, height, d.subsamp));
      }
      std::shared_ptr<std::vector<uint8_t>> planes = TakePlanes(d.pool, total);
      unsigned char* dst[3] = {nullptr, nullptr, nullptr};
      for (int i = 0; i < planeCount; ++i)
        dst[i] = planes->data() + offsets[i];
      const int rc = tjDecompressToYUVPlanes(d.tj, d.jpeg.data(), static_cast<unsigned long>(d.jpeg.size()),
                                             dst, width, strides, height, 0);
      if (Fatal(d.tj, rc)) {
        WarnUndecodable(d);
        return false;
      }
      TYuvImage img;
      img.Width = width;
      img.Height = height;
      img.Packing = gray ? TYuvPacking::Gray : TYuvPacking::Planar;
      img.ChromaShiftX = d.subsamp == TJSAMP_444 ? 0 : 1;
      img.ChromaShiftY = d.subsamp == TJSAMP_420 ? 1 : 0;
      for (int i = 0; i < planeCount; ++i) {
        img.Plane[i] = dst[i];
        img.Stride[i] = strides[i];
      }
      img.ColorSpace = TYuvColorSpace::BT601;
      img.FullRange = true;
      d.image = img;
      d.keeper = std::move(planes);
    } else {
      d.bitmap.SetPixelFormat(TPixelFormat::BGRA);
      d.bitmap.SetSize(width, height);
      const int rc = tjDecompress2(d.tj, d.jpeg.data(), static_cast<unsigned long>(d.jpeg.size()),
                                   d.bitmap.Bits(), width, d.bitmap.Pitch(), height, TJPF_BGRX, 0);
      if (Fatal(d.tj, rc)) {
        WarnUndecodable(d);
        return false;
      }
    }
    d.decodedYuv = yuv;
    d.decodedSeq = d.jpegSeq;
    d.decodedScale = scale;
  }
  if (d.decodedYuv)
    frame.SetYuv(d.image, d.keeper);
  else
    frame.SetBitmap().Assign(d.bitmap);
  frame.ArrivalNs = d.jpegArrivalNs;
  return true;
}

bool TMjpegStreamCamera::SampleBufferToBitmap(TBitmap& bmp) {
  std::lock_guard<std::mutex> decodeLock(decodeMutex_);
  TDecoder& d = *decoder_;
  if (!LoadDecodable(d)) return false;
  bmp.SetPixelFormat(TPixelFormat::BGRA);
  bmp.SetSize(d.width, d.height);
  const int rc = tjDecompress2(d.tj, d.jpeg.data(), static_cast<unsigned long>(d.jpeg.size()), bmp.Bits(),
                               d.width, bmp.Pitch(), d.height, TJPF_BGRX, 0);
  if (Fatal(d.tj, rc)) {
    WarnUndecodable(d);
    return false;
  }
  return true;
}
