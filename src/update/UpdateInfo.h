// The version-info file of the update check, read and judged without any network or file: what a
// downloaded file says, whether its version is later than the running one, and which web pages
// closing the question opens. The file comes from the network, so every answer here is bounded
// and never trusts it: a file that is too large or not text is refused whole, and only http and
// https pages are ever opened, each once, at most kMaxUpdatePages.
//
// The file (INI, UTF-8):
//   [<platform> Update Info]  Version, DateTime, DownloadUrl
//   [New Features]            Feature0 .. Feature20
//   [Adv Webs]                AdvWeb0 .. AdvWeb10
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

inline constexpr int64_t kMaxUpdateInfoBytes = 64 * 1024;
inline constexpr int kMaxUpdateFeatures = 21;  // Feature0 .. Feature20
inline constexpr int kMaxUpdateAdvWebs = 11;   // AdvWeb0 .. AdvWeb10
inline constexpr int kMaxUpdatePages = 10;

struct TUpdateInfo {
  QString Version = QStringLiteral("0");  // "0" when the file names none
  QString DateTime;
  QString DownloadUrl;
  QStringList Features;  // the news with a value, in key order
  QStringList AdvWebs;   // the advertised pages with a value, in key order, as written
};

// The entries of a version-info file's content; `section` is this build's section
// ("Linux64 Update Info"). Nothing when the content is larger than kMaxUpdateInfoBytes or is not
// text (a NUL byte, invalid UTF-8). A leading byte-order mark is allowed.
std::optional<TUpdateInfo> ParseUpdateInfo(const QByteArray& data, const QString& section);

// Whether `remote` is a later version than `local`, part by part as numbers; a missing, empty or
// malformed version on either side is never later.
bool IsLaterVersion(const QString& remote, const QString& local);

// The pages to open once the question is closed, in order: the maker's pages, then the advertised
// ones, then (when `withDownload`, the answer OK) the download address. Each entry is trimmed; only
// web addresses (IsWebAddress) are kept, each once whatever its letter case, at most
// kMaxUpdatePages - 1 before the download address, so that OK and Cancel open the same pages before
// it, and at most kMaxUpdatePages in all.
QStringList UpdatePagesToOpen(const QStringList& advertised, const QString& download, bool withDownload);
