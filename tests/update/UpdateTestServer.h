// A small HTTP server on 127.0.0.1 for the update check's tests, on a thread of its own so that the
// client's event loop and the server never wait for each other. Each path gets a route: a status,
// headers and a body, or one of the misbehaviours (stall, garbage, reset). A path without a route
// answers 404. Every request is logged as "METHOD /path" with its user agent. Each answer closes
// its connection.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <sys/socket.h>

#include <map>
#include <memory>
#include <vector>

class TUpdateTestServer {
 public:
  enum class TMode {
    Answer,    // the status, headers and body (no body for HEAD)
    StallGet,  // HEAD is answered; a GET is read and never answered
    Stall,     // nothing is ever answered
    Garbage,   // bytes that are no HTTP answer, then the connection closes
    Reset,     // the connection is reset as soon as the request has come
  };
  struct TRoute {
    int Status = 200;
    QByteArray ContentType = "text/plain";
    QByteArray Body;
    QByteArray Location;         // a redirect's target
    bool AnnounceLength = true;  // false: no Content-Length, the body ends with the connection
    TMode Mode = TMode::Answer;
  };

  TUpdateTestServer() {
    thread_.start();
    context_ = new QObject;
    context_->moveToThread(&thread_);
  }

  ~TUpdateTestServer() {
    QMetaObject::invokeMethod(
        context_,
        [this] {
          for (const QPointer<QTcpSocket>& s : sockets_)
            if (s) s->abort();
          delete context_;
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }

  TUpdateTestServer(const TUpdateTestServer&) = delete;
  TUpdateTestServer& operator=(const TUpdateTestServer&) = delete;

  bool Start() {
    bool ok = false;
    QMetaObject::invokeMethod(
        context_,
        [this, &ok] {
          auto* server = new QTcpServer(context_);
          QObject::connect(server, &QTcpServer::newConnection, context_, [this, server] { Accept(server); });
          ok = server->listen(QHostAddress::LocalHost, 0);
          port_ = server->serverPort();
        },
        Qt::BlockingQueuedConnection);
    return ok;
  }

  QString Url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
  }

  void Route(const QString& path, TRoute route) {
    QMutexLocker lock(&mutex_);
    routes_[path] = std::move(route);
  }
  // A chain of `hops` redirects from `from` to `to` (from, from1, from2, ... -> to).
  void RedirectChain(const QString& from, int hops, const QString& to) {
    for (int i = 0; i < hops; ++i) {
      TRoute r;
      r.Status = 302;
      r.Location = (i + 1 < hops ? from + QString::number(i + 1) : to).toUtf8();
      Route(i == 0 ? from : from + QString::number(i), r);
    }
  }

  QStringList Requests() const {
    QMutexLocker lock(&mutex_);
    return requests_;
  }
  QStringList UserAgents() const {
    QMutexLocker lock(&mutex_);
    return agents_;
  }

 private:
  void Accept(QTcpServer* server) {
    while (QTcpSocket* socket = server->nextPendingConnection()) {
      socket->setParent(context_);
      sockets_.emplace_back(socket);
      auto request = std::make_shared<QByteArray>();
      auto answered = std::make_shared<bool>(false);
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request, answered] {
        *request += socket->readAll();
        if (*answered || !request->contains("\r\n\r\n")) return;
        *answered = true;
        Answer(socket, *request);
      });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  }

  void Answer(QTcpSocket* socket, const QByteArray& request) {
    const QList<QByteArray> lines = request.split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    const QString method = QString::fromLatin1(first.value(0));
    const QString path = QString::fromLatin1(first.value(1));
    QString agent;
    for (const QByteArray& line : lines)
      if (line.toLower().startsWith("user-agent:")) agent = QString::fromLatin1(line.mid(11).trimmed());
    TRoute route;
    {
      QMutexLocker lock(&mutex_);
      requests_ << method + QLatin1Char(' ') + path;
      agents_ << agent;
      const auto it = routes_.find(path);
      if (it != routes_.end()) {
        route = it->second;
      } else {
        route.Status = 404;
        route.Body = "not here";
      }
    }
    switch (route.Mode) {
      case TMode::Stall:
        return;
      case TMode::StallGet:
        if (method == QLatin1String("GET")) return;
        break;
      case TMode::Garbage: {
        QByteArray junk(2048, '\0');
        uint32_t x = 0x2545F491u;
        for (char& c : junk) {
          x ^= x << 13;
          x ^= x >> 17;
          x ^= x << 5;
          c = static_cast<char>(x);
        }
        socket->write(junk);
        socket->disconnectFromHost();
        return;
      }
      case TMode::Reset: {
        const struct linger hard = {1, 0};
        ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        socket->abort();
        return;
      }
      case TMode::Answer:
        break;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(route.Status) + " " + Reason(route.Status) + "\r\n";
    head += "Content-Type: " + route.ContentType + "\r\n";
    if (route.AnnounceLength) head += "Content-Length: " + QByteArray::number(route.Body.size()) + "\r\n";
    if (!route.Location.isEmpty()) head += "Location: " + route.Location + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(method == QLatin1String("HEAD") ? head : head + route.Body);
    socket->disconnectFromHost();
  }

  static QByteArray Reason(int status) {
    switch (status) {
      case 200:
        return "OK";
      case 301:
        return "Moved Permanently";
      case 302:
        return "Found";
      case 404:
        return "Not Found";
      default:
        return "Status";
    }
  }

  QThread thread_;
  QObject* context_ = nullptr;  // lives on thread_
  std::vector<QPointer<QTcpSocket>> sockets_;
  quint16 port_ = 0;
  mutable QMutex mutex_;
  std::map<QString, TRoute> routes_;
  QStringList requests_;
  QStringList agents_;
};
