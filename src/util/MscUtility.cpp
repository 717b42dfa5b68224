#include "util/MscUtility.h"

#include "geometry/M2d.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>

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

QString SettingsFileNameFor(const QString& executable, bool rootWritable, const QString& userRoot) {
  QString path = ChangeFileExt(executable, QStringLiteral(".ini"));
  if (!rootWritable) path = userRoot + QFileInfo(path).fileName();
  // A program file named "*.ini" would be its own settings file and be replaced by the settings
  // when the window closes: never that path.
  const QFileInfo settings(path), program(executable);
  if (settings.absoluteFilePath() == program.absoluteFilePath() ||
      (settings.exists() && settings.canonicalFilePath() == program.canonicalFilePath()))
    path += QStringLiteral(".ini");
  return path;
}

QString SettingsFileName() {
  const bool rootWritable = WinFileManager().FApplicationRootWritable;
  return SettingsFileNameFor(ExecutablePath(), rootWritable,
                             rootWritable ? QString() : WinFileManager().GetUserAppRoot());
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

// The document types the program writes or ships: text and logs, INI and language files, images.
// Everything else (a .desktop launcher, a script, a program) may run something when opened.
bool IsDocumentType(const QFileInfo& info) {
  static const QStringList kTypes{QStringLiteral("txt"),  QStringLiteral("log"),     QStringLiteral("ini"),
                                  QStringLiteral("lang"), QStringLiteral("default"), QStringLiteral("dtb"),
                                  QStringLiteral("png"),  QStringLiteral("jpg"),     QStringLiteral("jpeg"),
                                  QStringLiteral("bmp"),  QStringLiteral("ppm")};
  return kTypes.contains(info.suffix(), Qt::CaseInsensitive);
}

// Whether `canonical` (a resolved path) is one of the program's own folders or lies inside one.
bool InProgramFolder(const QString& canonical) {
  const QStringList folders{QFileInfo(ExecutablePath()).absolutePath(), WinFileManager().GetUserAppRoot()};
  for (const QString& folder : folders) {
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty()) continue;
    if (canonical == root ||
        canonical.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/')))
      return true;
  }
  return false;
}

QUrl Refused(const QString& path, const char* why) {
  qWarning("ShellOpen: refused %s: %s", qPrintable(path), why);
  return {};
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
  // Local files only from the program's own folders and of the document types it writes, judged
  // where they really are (a link resolved): the desktop would run a launcher or a script.
  const QFileInfo info(local);
  if (!info.exists()) return {};
  const QString canonical = info.canonicalFilePath();
  if (!InProgramFolder(canonical)) return Refused(path, "not in the program's own folders");
  if (!QFileInfo(canonical).isDir() && !IsDocumentType(QFileInfo(canonical)))
    return Refused(path, "not a document type the program writes");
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
