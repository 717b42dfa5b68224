// The version-info file of the update check, as a hostile server could send it: it is refused
// exactly when it is too large or not text; what it gives is bounded; its version compares
// consistently with itself and with its neighbours; and the pages closing the question would open
// are http or https addresses, each once, at most ten, the download address last and only for OK.
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "update/MakerSite.h"
#include "update/UpdateHttp.h"
#include "update/UpdateInfo.h"

namespace {

// A broken rule names its line before the fuzzer keeps the input.
void Check(bool ok, int line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}

// Strict UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF), written apart from the
// decoder the reader uses, so that the two are checked against each other.
bool IsUtf8(const uint8_t* p, size_t n) {
  size_t i = 0;
  while (i < n) {
    const uint8_t c = p[i];
    size_t extra = 0;
    uint32_t cp = 0, min = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (i + extra >= n) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// Decimal numbers separated by single dots, nothing else.
bool IsVersionText(const QString& v) {
  if (v.isEmpty() || v.startsWith(QLatin1Char('.')) || v.endsWith(QLatin1Char('.')) ||
      v.contains(QStringLiteral("..")))
    return false;
  for (const QChar c : v)
    if (c != QLatin1Char('.') && (c < QLatin1Char('0') || c > QLatin1Char('9'))) return false;
  return true;
}

void CheckVersion(const QString& v) {
  Check(!IsLaterVersion(v, v));
  const bool valid = IsVersionText(v);
  for (const char* other : {"0", "1.0.0.5", "99999999999999999999.1", "1..2", ""}) {
    const QString o = QString::fromLatin1(other);
    const bool later = IsLaterVersion(v, o);
    const bool earlier = IsLaterVersion(o, v);
    Check(!(later && earlier));
    // A malformed text is never later, and nothing is later than it.
    if (!valid || !IsVersionText(o)) Check(!later && !earlier);
  }
  if (!valid) return;
  // Missing parts count as zero; a further non-zero part is later.
  const QString zero = v + QStringLiteral(".0");
  Check(!IsLaterVersion(zero, v) && !IsLaterVersion(v, zero));
  Check(IsLaterVersion(v + QStringLiteral(".1"), v));
  // A longer first part is a larger number.
  Check(IsLaterVersion(QStringLiteral("1") + v, v));
}

void CheckPages(const TUpdateInfo& info) {
  const QStringList cancel = UpdatePagesToOpen(info.AdvWebs, info.DownloadUrl, false);
  const QStringList ok = UpdatePagesToOpen(info.AdvWebs, info.DownloadUrl, true);
  for (const QStringList* pages : {&cancel, &ok}) {
    Check(pages->size() <= kMaxUpdatePages);
    for (qsizetype i = 0; i < pages->size(); ++i) {
      const QString& page = pages->at(i);
      const QString scheme = QUrl(page).scheme().toLower();
      Check(scheme == QLatin1String("http") || scheme == QLatin1String("https"));
      Check(IsWebAddress(page) && page == page.trimmed());
      for (qsizetype j = 0; j < i; ++j)
        Check(page.compare(pages->at(j), Qt::CaseInsensitive) != 0);
    }
    // The maker's pages come first.
    for (size_t m = 0; m < maker::kMakerPages.size(); ++m)
      Check(pages->size() > static_cast<qsizetype>(m) &&
            pages->at(m) == QLatin1String(maker::kMakerPages[m]));
  }
  // OK opens what Cancel opens, and at most the download address after it.
  Check(cancel.size() < kMaxUpdatePages);
  Check(ok.mid(0, cancel.size()) == cancel);
  Check(ok.size() <= cancel.size() + 1);
  if (ok.size() == cancel.size() + 1) Check(ok.back() == info.DownloadUrl.trimmed());
  // Every page opened is one of the file's, as written but for its blanks.
  for (qsizetype i = static_cast<qsizetype>(maker::kMakerPages.size()); i < cancel.size(); ++i) {
    bool listed = false;
    for (const QString& web : info.AdvWebs)
      listed = listed || web.trimmed() == cancel[i];
    Check(listed);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const std::optional<TUpdateInfo> info = ParseUpdateInfo(bytes, QStringLiteral("Linux64 Update Info"));
  const bool text =
      static_cast<int64_t>(size) <= kMaxUpdateInfoBytes && !bytes.contains('\0') && IsUtf8(data, size);
  Check(info.has_value() == text);
  if (!info) return 0;

  Check(info->Features.size() <= kMaxUpdateFeatures && info->AdvWebs.size() <= kMaxUpdateAdvWebs);
  for (const QStringList* values : {&info->Features, &info->AdvWebs})
    for (const QString& v : *values)
      Check(!v.isEmpty() && !v.contains(QLatin1Char('\n')) && !v.contains(QLatin1Char('\r')));
  CheckVersion(info->Version);
  CheckPages(*info);
  return 0;
}
