/*
 * Sends one HTTP HEAD or GET request through a QNetworkAccessManager and reports a single
 * THttpResult to a callback. SendHttpRequest checks the address and timeout, then builds a shared
 * THop holding the method, limits, an overall deadline, the receiver and the callback. SendHop
 * issues each request of a redirect chain against that shared state. Redirects are followed by
 * hand, each checked before it is sent. The body is capped while it is read, and Finish empties
 * the callback so the hop chain calls it at most once, and only while the receiver still exists.
 */
#include "update/UpdateHttp.h"

#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

bool IsNetworkFailure(QNetworkReply::NetworkError e) {
  // Connection, proxy and protocol errors: no usable answer came. The content and server ranges
  // (201..299, 401..499) stand for HTTP statuses, which the status itself reports.
  const int code = static_cast<int>(e);
  // For example, OperationCanceledError (5, the error an abort leaves) counts as a failure.
  // ContentNotFoundError (203) does not, so a 404 reply yields Status 404 with an empty Failure.
  return (code > 0 && code < 200) || (code >= 300 && code < 400) || e == QNetworkReply::UnknownContentError ||
         e == QNetworkReply::UnknownServerError;
}

// Reports the failure through the event loop, so done never runs inside the SendHttpRequest call
// itself. Because singleShot is given a context, the call is dropped if that object is destroyed
// first.
void FailLater(QObject* context, std::function<void(const THttpResult&)> done, QString why) {
  QTimer::singleShot(0, context, [done = std::move(done), why = std::move(why)] {
    THttpResult r;
    r.Failure = why;
    done(r);
  });
}

}  // namespace

// Accepts only absolute http or https URLs that have a host and at most 4096 characters. Any
// control character, space or whitespace is rejected before QUrl parses the address in strict
// mode.
bool IsWebAddress(const QString& address) {
  if (address.isEmpty() || address.size() > 4096) return false;
  for (const QChar c : address)
    if (c.unicode() <= 0x20 || c.unicode() == 0x7F || c.isSpace() || c.category() == QChar::Other_Control)
      return false;
  const QUrl url(address, QUrl::StrictMode);
  if (!url.isValid() || url.isRelative()) return false;
  const QString scheme = url.scheme().toLower();
  return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

namespace {

// State shared by every hop of one request. The deadline and the redirect count carry across hops,
// and the callback is emptied once Finish has used it.
struct THop {
  QNetworkAccessManager* Network = nullptr;
  THttpMethod Method = THttpMethod::Head;
  THttpLimits Limits;
  QDeadlineTimer Deadline;
  QPointer<QObject> Receiver;
  std::function<void(const THttpResult&)> Callback;
  int Redirects = 0;
};

void Finish(const std::shared_ptr<THop>& hop, THttpResult r) {
  // A failed result never carries a partial body.
  if (!r.Failure.isEmpty()) r.Body.clear();
  auto callback = std::exchange(hop->Callback, nullptr);
  // Receiver is a QPointer, so a destroyed context suppresses the callback. The exchange leaves no
  // callback for any later Finish call on this hop.
  if (hop->Receiver && callback) callback(r);
}

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One request of the chain; a redirect sends the next one itself, after checking where it leads.
void SendHop(const std::shared_ptr<THop>& hop, const QUrl& url) {
  // Each hop gets the time left on the overall deadline, capped at TimeoutMs. For example, with
  // TimeoutMs 10000 and 7000 ms used by earlier hops, this hop has 3000 ms.
  const int remaining =
      static_cast<int>(std::clamp<qint64>(hop->Deadline.remainingTime(), 0, hop->Limits.TimeoutMs));
  if (remaining <= 0) {
    THttpResult r;
    r.Failure = QStringLiteral("time-out");
    return Finish(hop, r);
  }
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(kUpdateUserAgent));
  // Redirects are ours to follow: each is checked (count, scheme, downgrade) before it is.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setTransferTimeout(remaining);

  QNetworkReply* reply =
      hop->Method == THttpMethod::Head ? hop->Network->head(request) : hop->Network->get(request);
  auto result = std::make_shared<THttpResult>();
  // The timer is a child of the reply and is deleted with it. On expiry it records the time-out
  // before aborting, so the later check does not replace it with the abort's error text.
  auto* timer = new QTimer(reply);
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, reply, [reply, result] {
    if (result->Failure.isEmpty()) result->Failure = QStringLiteral("time-out");
    reply->abort();
  });
  timer->start(remaining);

  const int64_t maxBody = hop->Limits.MaxBodyBytes;
  auto tooLarge = [reply, result] {
    if (result->Failure.isEmpty()) result->Failure = QStringLiteral("answer too large");
    result->Body.clear();
    reply->abort();
  };
  // Reads at most one byte beyond maxBody, so an over-long body is noticed without reading all of
  // it. For example, with maxBody 100 and 60 bytes held, it reads up to 41 bytes; reaching 101
  // bytes, or leaving bytes unread, counts as too large.
  auto take = [reply, result, maxBody, tooLarge] {
    if (!result->Failure.isEmpty()) return;
    result->Body += reply->read(maxBody + 1 - result->Body.size());
    if (result->Body.size() > maxBody || reply->bytesAvailable() > 0) tooLarge();
  };
  if (hop->Method == THttpMethod::Get) {
    // A declared Content-Length above the limit aborts the reply as soon as the headers arrive.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, maxBody, tooLarge] {
      const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
      if (length.isValid() && length.toLongLong() > maxBody) tooLarge();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, take);
  }

  QObject::connect(reply, &QNetworkReply::finished, reply, [hop, url, reply, result, timer, take] {
    timer->stop();
    reply->deleteLater();
    THttpResult& r = *result;
    // Takes whatever body bytes are still unread when the reply finishes.
    if (hop->Method == THttpMethod::Get) take();
    r.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.ContentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    r.FinalUrl = url;
    // A status of 0 means no HTTP answer arrived. An earlier time-out or size failure is kept
    // rather than replaced.
    if (r.Failure.isEmpty() && (r.Status == 0 || IsNetworkFailure(reply->error())))
      r.Failure = reply->errorString().isEmpty() ? QStringLiteral("no answer") : reply->errorString();
    if (r.Failure.isEmpty() && IsRedirect(r.Status)) {
      const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
      // A relative Location is resolved against the current URL. Because the count is incremented
      // before the comparison, the redirect after kMaxUpdateRedirects of them is refused, as is an
      // empty target, a move from https to another scheme, or an invalid web address.
      const QUrl next = url.resolved(target);
      const bool downgrade = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
                             next.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
      if (target.isEmpty() || ++hop->Redirects > kMaxUpdateRedirects || downgrade ||
          !IsWebAddress(next.toString(QUrl::FullyEncoded))) {
        r.Failure = QStringLiteral("redirect refused: %1").arg(next.toString(QUrl::FullyEncoded));
        return Finish(hop, r);
      }
      // The next hop reuses the shared state, so the deadline keeps running and the redirect count
      // carries on.
      return SendHop(hop, next);
    }
    Finish(hop, r);
  });
}

}  // namespace

void SendHttpRequest(QNetworkAccessManager& network, THttpMethod method, const QString& address,
                     const THttpLimits& limits, QObject* context,
                     std::function<void(const THttpResult&)> done) {
  // The trimmed form is both checked and requested.
  const QString trimmed = address.trimmed();
  if (!IsWebAddress(trimmed))
    return FailLater(context, std::move(done), QStringLiteral("not an http(s) address"));
  // A non-positive timeout fails at once instead of starting a request.
  if (limits.TimeoutMs <= 0) return FailLater(context, std::move(done), QStringLiteral("time-out"));
  auto hop = std::make_shared<THop>();
  hop->Network = &network;
  hop->Method = method;
  hop->Limits = limits;
  // One deadline covers the whole redirect chain.
  hop->Deadline = QDeadlineTimer(limits.TimeoutMs);
  hop->Receiver = context;
  hop->Callback = std::move(done);
  SendHop(hop, QUrl(trimmed, QUrl::StrictMode));
}
