// One HTTP request of the update check, asynchronous on the calling thread's event loop and bounded
// in every way a hostile or broken server could stretch it: a hard time-out for the whole request
// (connect, redirects and transfer), at most three redirects and only to http or https (never from
// https down to http), and a cap on the body. Whatever goes wrong, the request ends with a result
// that says so; nothing is raised and nothing waits.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>

class QNetworkAccessManager;
class QObject;

// The user agent every request of the update check sends.
inline constexpr char kUpdateUserAgent[] =
    "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:12.0) Gecko/20100101 Firefox/12.0";
inline constexpr int kMaxUpdateRedirects = 3;

enum class THttpMethod { Head, Get };

struct THttpLimits {
  int TimeoutMs = 10000;             // the whole request; 0 or less fails at once
  int64_t MaxBodyBytes = 64 * 1024;  // GET: a longer body (announced or received) fails the request
};

struct THttpResult {
  int Status = 0;   // the HTTP status of the final answer; 0 when none came
  QByteArray Body;  // GET: the body of the final answer
  QString ContentType;
  QUrl FinalUrl;    // the address after the redirects followed
  QString Failure;  // empty when an answer came; otherwise why not (time-out, refused redirect, too large,
                    // network)

  bool Ok() const { return Failure.isEmpty() && Status == 200; }
};

// True for an absolute http or https address with a host, without blanks or control characters.
bool IsWebAddress(const QString& address);

// Sends the request and calls `done` once, later, on the event loop of `context`'s thread (never
// from inside this call). An address that is not a web address fails without a request. When
// `context` is destroyed first, `done` is not called.
void SendHttpRequest(QNetworkAccessManager& network, THttpMethod method, const QString& address,
                     const THttpLimits& limits, QObject* context,
                     std::function<void(const THttpResult&)> done);
