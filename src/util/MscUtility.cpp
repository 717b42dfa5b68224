#include "util/MscUtility.h"

#include "geometry/M2d.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "util/FileManage.h"

QString ExecutablePath() {
  if (QCoreApplication::instance() != nullptr) return QCoreApplication::applicationFilePath();
  // Before the application object exists (service objects are built at program load).
  return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString ChangeFileExt(const QString& path, const QString& ext) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  // A dot inside a folder name or leading a hidden file's name does not start an extension.
  if (dot > slash + 1) return path.left(dot) + ext;
  return path + ext;
}

QString SettingsFileName() {
  const QString exe = ExecutablePath();
  if (WinFileManager().FApplicationRootWritable) return ChangeFileExt(exe, QStringLiteral(".ini"));
  return WinFileManager().GetUserAppRoot() + QFileInfo(ChangeFileExt(exe, QStringLiteral(".ini"))).fileName();
}

QString PlatformName() {
  return QStringLiteral("Linux64");
}

void DelayWithMessages(uint32_t ms) {
  const uint32_t start = TickCount();
  while (static_cast<uint32_t>(TickCount() - start) < ms) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
}

int AskYesNo(const QString& msg) {
  const auto answer = QMessageBox::question(nullptr, QObject::tr("Confirm"), msg,
                                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  return answer == QMessageBox::Yes ? mrYes : mrNo;
}

int32_t MulDivRound(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return 0;
  // The product wraps like 32-bit integer arithmetic; unsigned multiplication keeps that defined.
  const auto product = static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
  const double q = static_cast<double>(product) / static_cast<double>(c);
  // Halves to even, the core's one rounding.
  const double r = NearestWhole(q);
  if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

QString WordText(TWordTable table, int index) {
  const std::string_view w = LookupWord(table, index);
  return QString::fromUtf8(w.data(), static_cast<qsizetype>(w.size()));
}

namespace {

TShellOpenHook& ShellHook() {
  static TShellOpenHook hook;
  return hook;
}

// The URL the desktop may open for `path`, or an invalid URL when it must be refused.
QUrl AcceptedShellUrl(const QString& path) {
  const QString text = path.trimmed();
  if (text.isEmpty()) return {};
  QString local;
  if (text.startsWith(QLatin1Char('/'))) {
    local = text;
  } else {
    const QUrl url(text);
    const QString scheme = url.scheme().toLower();
    if (scheme.isEmpty()) {
      local = text;  // a relative path
    } else if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
      if (!url.isValid() || url.host().isEmpty()) return {};
      return url;
    } else if (scheme == QLatin1String("file")) {
      if (!url.isValid()) return {};
      local = url.toLocalFile();
      if (local.isEmpty()) return {};
    } else {
      return {};
    }
  }
  const QFileInfo info(local);
  if (!info.exists()) return {};
  return QUrl::fromLocalFile(info.absoluteFilePath());
}

}  // namespace

void SetShellOpenHook(TShellOpenHook hook) {
  ShellHook() = std::move(hook);
}

bool ShellOpen(const QString& path) {
  const QUrl url = AcceptedShellUrl(path);
  if (!url.isValid()) return false;
  if (ShellHook()) return ShellHook()(url);
  return QDesktopServices::openUrl(url);
}

bool ShellOpenVerb(const QString& path) {
  return ShellOpen(path);
}

void CrsOpenUrL(const QString& sWeb) {
  ShellOpen(sWeb);
}
