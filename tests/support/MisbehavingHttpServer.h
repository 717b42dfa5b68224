// An HTTP server on the loopback address that misbehaves on purpose, for the tests of failing and
// returning sources. Every request gets the same treatment, chosen when the server is made:
//
//   Garbage            random bytes instead of an answer, then the connection is closed
//   Reset              the connection is reset (RST) as soon as the request has come
//   StallBeforeHeaders the request is read and nothing is ever answered
//   StallAfterHeaders  a valid "200 OK" for a video, then nothing
//   DripTwoFrames      an MJPEG AVI's header and two frames, then nothing (the connection stays)
//   ShortStream        an MJPEG AVI played at its frame rate, then the connection is closed
//   EndlessStream      an MJPEG AVI played at its frame rate for as long as the client stays
//
// Stop() takes the server down (every connection is cut and the port is closed) and Start(port)
// brings it back on the same port. ClosedPort() gives a port that refuses connections. The server
// answers on a thread of its own, so it works with a media backend that reads on the caller's
// thread. Header only: the test target lists no support sources besides its main.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <vector>

#include "TestVideo.h"

class TMisbehavingHttpServer {
 public:
  enum class TMode {
    Garbage,
    Reset,
    StallBeforeHeaders,
    StallAfterHeaders,
    DripTwoFrames,
    ShortStream,
    EndlessStream,
    EndlessMjpeg  // the same frames as a network camera sends them: one JPEG per multipart part
  };

  // The video served: `frames` MJPEG frames of width x height at `fps` (a short stream sends them
  // once; an endless one over and over).
  explicit TMisbehavingHttpServer(TMode mode, int frames = 10, int fps = 10, int width = 64, int height = 48)
      : mode_(mode), periodMs_(1000 / fps) {
    int moviOffset = 0;
    const QByteArray avi = testvideo::MakeMjpegAvi(width, height, frames, fps, &moviOffset);
    // Everything up to the frame list's "movi" is sent first; then the chunks one by one.
    aviHeader_ = avi.left(moviOffset + 12);
    qsizetype at = moviOffset + 12;
    while (at + 8 <= avi.size() && avi.mid(at, 4) == "00dc") {
      const QByteArray sizeBytes = avi.mid(at + 4, 4);
      const uint32_t size = static_cast<uint8_t>(sizeBytes[0]) | static_cast<uint8_t>(sizeBytes[1]) << 8 |
                            static_cast<uint8_t>(sizeBytes[2]) << 16 |
                            static_cast<uint32_t>(static_cast<uint8_t>(sizeBytes[3])) << 24;
      const qsizetype whole = 8 + size + (size & 1);
      chunks_.push_back(avi.mid(at, whole));
      at += whole;
    }
    thread_.start();
    context_ = new QObject;
    context_->moveToThread(&thread_);
  }

  ~TMisbehavingHttpServer() {
    Stop();
    QMetaObject::invokeMethod(
        context_, [this] { delete context_; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }

  TMisbehavingHttpServer(const TMisbehavingHttpServer&) = delete;
  TMisbehavingHttpServer& operator=(const TMisbehavingHttpServer&) = delete;

  // Listens on 127.0.0.1:port (0: any free port). False when the port cannot be had.
  bool Start(quint16 port = 0) {
    bool ok = false;
    QMetaObject::invokeMethod(
        context_,
        [this, port, &ok] {
          server_ = new QTcpServer(context_);
          QObject::connect(server_, &QTcpServer::newConnection, context_, [this] { Accept(); });
          ok = server_->listen(QHostAddress::LocalHost, port);
          if (ok) port_ = server_->serverPort();
        },
        Qt::BlockingQueuedConnection);
    return ok;
  }

  // Down: the port is closed and every open connection is cut.
  void Stop() {
    QMetaObject::invokeMethod(
        context_,
        [this] {
          if (server_ != nullptr) {
            server_->close();
            delete server_;
            server_ = nullptr;
          }
          for (const QPointer<QTcpSocket>& socket : sockets_)
            if (socket) {
              socket->abort();
              socket->deleteLater();
            }
          sockets_.clear();
        },
        Qt::BlockingQueuedConnection);
  }

  quint16 Port() const { return port_; }
  QString Url() const { return QStringLiteral("http://127.0.0.1:%1/camera.avi").arg(port_); }
  // Requests answered so far.
  int Requests() const { return requests_.load(); }

  // A loopback port nobody listens on: bound, then closed again.
  static quint16 ClosedPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
  }

 private:
  // --- on the server's thread -------------------------------------------------------------------

  void Accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
      socket->setParent(context_);
      sockets_.emplace_back(socket);
      // The request is read up to its blank line, then answered once; whatever comes later is
      // ignored.
      auto request = std::make_shared<QByteArray>();
      auto answered = std::make_shared<bool>(false);
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request, answered] {
        *request += socket->readAll();
        if (*answered || !request->contains("\r\n\r\n")) return;
        *answered = true;
        ++requests_;
        Answer(socket);
      });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  }

  void Answer(QTcpSocket* socket) {
    static const QByteArray kVideoHead =
        "HTTP/1.0 200 OK\r\nContent-Type: video/x-msvideo\r\nCache-Control: no-cache\r\n\r\n";
    switch (mode_) {
      case TMode::Garbage: {
        QByteArray junk(4096, '\0');
        uint32_t x = 0x9E3779B9u;
        for (char& c : junk) {
          x ^= x << 13;
          x ^= x >> 17;
          x ^= x << 5;
          c = static_cast<char>(x);
        }
        socket->write(junk);
        socket->disconnectFromHost();
        break;
      }
      case TMode::Reset: {
        // A zero linger time makes the close a reset.
        const struct linger hard = {1, 0};
        ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        socket->abort();
        break;
      }
      case TMode::StallBeforeHeaders:
        break;
      case TMode::StallAfterHeaders:
        socket->write(kVideoHead);
        break;
      case TMode::DripTwoFrames:
        socket->write(kVideoHead + aviHeader_);
        for (size_t i = 0; i < 2 && i < chunks_.size(); ++i)
          socket->write(chunks_[i]);
        break;
      case TMode::EndlessMjpeg: {
        socket->write("HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=qxpart\r\n\r\n");
        auto* pace = new QTimer(socket);
        auto sent = std::make_shared<size_t>(0);
        QObject::connect(pace, &QTimer::timeout, socket, [this, socket, sent] {
          // A chunk is "00dc", its size, the JPEG and a pad byte to an even length.
          const QByteArray& chunk = chunks_[*sent % chunks_.size()];
          const QByteArray jpeg =
              chunk.mid(8, static_cast<qsizetype>(qFromLittleEndian<quint32>(chunk.constData() + 4)));
          socket->write("--qxpart\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                        QByteArray::number(jpeg.size()) + "\r\n\r\n" + jpeg + "\r\n");
          ++*sent;
        });
        pace->start(periodMs_);
        break;
      }
      case TMode::ShortStream:
      case TMode::EndlessStream: {
        socket->write(kVideoHead + aviHeader_);
        auto* pace = new QTimer(socket);
        auto sent = std::make_shared<size_t>(0);
        QObject::connect(pace, &QTimer::timeout, socket, [this, socket, pace, sent] {
          if (mode_ == TMode::ShortStream && *sent >= chunks_.size()) {
            pace->stop();
            socket->disconnectFromHost();
            return;
          }
          socket->write(chunks_[*sent % chunks_.size()]);
          ++*sent;
        });
        pace->start(periodMs_);
        break;
      }
    }
  }

  const TMode mode_;
  const int periodMs_;
  QByteArray aviHeader_;
  std::vector<QByteArray> chunks_;

  QThread thread_;
  QObject* context_ = nullptr;  // lives on thread_; everything below is used there only
  QTcpServer* server_ = nullptr;
  std::vector<QPointer<QTcpSocket>> sockets_;
  std::atomic<quint16> port_{0};
  std::atomic<int> requests_{0};
};
