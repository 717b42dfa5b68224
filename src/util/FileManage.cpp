#include "util/FileManage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <algorithm>

#include "platform/SingleInstance.h"
#include "util/MscUtility.h"

TWinFileManager& WinFileManager() {
  static SingleInstanceHolder<TWinFileManager> holder;
  return *holder;
}

TCrsFileManager& CrsFileManager() {
  static SingleInstanceHolder<TCrsFileManager> holder;
  return *holder;
}

namespace {
// The instances exist from program load on, like every service object.
[[maybe_unused]] const bool kCreatedAtLoad = (WinFileManager(), CrsFileManager(), true);

QString WithTrailingSlash(const QString& dir) {
  return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

// The executable's file name without its extension: the name of the per-user folders.
QString ExecutableBaseName() {
  return QFileInfo(ChangeFileExt(ExecutablePath(), QString())).fileName();
}
}  // namespace

// The probe looks at the executable's folder, where the settings and language files go when it is
// writable (probing the current folder would answer for a folder that is never written).
TWinFileManager::TWinFileManager() : FApplicationRootWritable(ApplicationRootWritableFor(ExecutablePath())) {}

bool TWinFileManager::ApplicationRootWritableFor(const QString& exePath) {
  return InstalledDataRoot(exePath).isEmpty() && ProbeWritable(QFileInfo(exePath).absolutePath());
}

QString InstalledDataRoot(const QString& exePath) {
  if (exePath.isEmpty()) return {};
  const QFileInfo exe(exePath);
  const QString name = QFileInfo(ChangeFileExt(exe.fileName(), QString())).fileName();
  const QString root = QDir::cleanPath(exe.absolutePath() + QStringLiteral("/../share/") + name);
  return QFileInfo(root).isDir() ? root + QLatin1Char('/') : QString();
}

// The probe creates a file of its own: a unique name that no other file has (O_EXCL), opened without
// ever waiting (O_NONBLOCK), so that whatever lies in the folder (a FIFO, a device, another copy's
// probe) is never opened, and nothing of the folder is changed.
bool TWinFileManager::ProbeWritable(const QString& dir) {
  if (dir.isEmpty()) return false;
  static std::atomic<unsigned> counter{0};
  const QByteArray folder = QFile::encodeName(WithTrailingSlash(dir));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QByteArray name =
        folder + ".write-probe-" + QByteArray::number(::getpid()) + '-' + QByteArray::number(counter++);
    const int fd =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    bool ok = ::write(fd, "x", 1) == 1;
    ok = ::close(fd) == 0 && ok;
    ok = ::unlink(name.constData()) == 0 && ok;
    return ok;
  }
  return false;
}

QString TWinFileManager::GetUserAppRoot() {
  const QString root =
      WithTrailingSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)) +
      ExecutableBaseName() + QLatin1Char('/');
  CreateDirEx(root);
  return root;
}

// Downloads are re-creatable, machine-local data: the XDG cache folder is their place, and it
// keeps them apart from the settings and language files of the user application folder.
QString TWinFileManager::GetLocalAppDataRoot() {
  QString root = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
    root.chop(1);
  CreateDirEx(root);
  return root;
}

bool TWinFileManager::CreateDirEx(const QString& sDir) {
  QString dir = sDir;
  while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
    dir.chop(1);
  if (dir.isEmpty()) return false;
  const QFileInfo info(dir);
  if (info.isDir()) return true;
  const QString parent = info.path();
  if (parent != dir && !QFileInfo(parent).isDir()) CreateDirEx(parent);
  QDir().mkdir(dir);
  return QFileInfo(dir).isDir();
}

bool TWinFileManager::CopyFile_API(const QString& frFn, const QString& toFn) {
  const QFileInfo from(frFn);
  if (!from.exists() || from.isDir()) return false;
  const QFileInfo to(toFn);
  // Opening the destination truncates it: copying a file onto itself would wipe it.
  if (to.exists() && to.canonicalFilePath() == from.canonicalFilePath()) return true;

  QFile src(frFn);
  if (!src.open(QIODevice::ReadOnly)) return false;
  QFile dst(to.absoluteFilePath());
  if (!dst.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;

  constexpr qint64 kBlock = 8192;
  char buffer[kBlock];
  for (;;) {
    const qint64 got = src.read(buffer, kBlock);
    if (got < 0) return false;
    if (got > 0 && dst.write(buffer, got) != got) return false;
    if (got < kBlock) break;
  }
  if (!dst.flush()) return false;
  dst.close();
  return dst.error() == QFileDevice::NoError;
}

bool TWinFileManager::DelFile(const QString& fn) {
  if (QFileInfo(fn).isDir()) return false;
  return QFile::remove(fn);
}

void TWinFileManager::SetFileAttrs(const QString& fn, TFileAttr fa) {
  const QByteArray path = QFile::encodeName(fn);
  struct stat st {};
  if (path.isEmpty() || ::stat(path.constData(), &st) != 0) return;
  mode_t mode = st.st_mode & 07777;
  switch (fa) {
    case TFileAttr::faReadOnly:
      mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
      break;
    case TFileAttr::faNotReadOnly:
      // Only the owner's bit: we do not know which group/other bits the file had before, and
      // widening access is not ours to decide.
      mode |= S_IWUSR;
      break;
    case TFileAttr::faHiden:
    case TFileAttr::faNotHiden:
      // Hidden means a leading dot on Linux; renaming would break every caller that holds the name.
      return;
  }
  if (mode != (st.st_mode & 07777)) ::chmod(path.constData(), mode);
}

bool TWinFileManager::GetFilesInDirectory(const QString& aDir, QStringList* FilesList, bool aClearFilesList,
                                          int aIncludeChildDirDepth) {
  return GetFilesInDirectory(aDir, FilesList, nullptr, aClearFilesList, aIncludeChildDirDepth, nullptr);
}

bool TWinFileManager::GetFilesInDirectory(const QString& aDir, QStringList* FilesList,
                                          const QStringList& ValidExtensions, bool aClearFilesList,
                                          int aIncludeChildDirDepth, const QStringList& excludeFolderNames) {
  return GetFilesInDirectory(aDir, FilesList, &ValidExtensions, aClearFilesList, aIncludeChildDirDepth,
                             &excludeFolderNames);
}

bool TWinFileManager::GetFilesInDirectory(const QString& aDir, QStringList* FilesList,
                                          const QStringList* ValidExtensions, bool aClearFilesList,
                                          int aIncludeChildDirDepth, const QStringList* excludeFolderNames) {
  if (FilesList == nullptr || aDir.isEmpty()) return false;
  const QString dir = WithTrailingSlash(aDir);
  if (!QFileInfo(dir).isDir()) return false;
  if (aClearFilesList) FilesList->clear();
  ListFiles(dir, *FilesList, ValidExtensions, aIncludeChildDirDepth, excludeFolderNames);
  return !FilesList->isEmpty();
}

void TWinFileManager::ListFiles(const QString& dir, QStringList& files, const QStringList* validExtensions,
                                int depth, const QStringList* excludeFolderNames) {
  QFileInfoList entries = QDir(dir).entryInfoList(
      QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Unsorted);
  // Name order (plain code-unit comparison) makes the listing the same on every machine and file
  // system, whatever the locale.
  std::sort(entries.begin(), entries.end(),
            [](const QFileInfo& a, const QFileInfo& b) { return a.fileName() < b.fileName(); });
  const bool anyExtension = validExtensions == nullptr || validExtensions->isEmpty();
  for (const QFileInfo& entry : entries) {
    const QString name = entry.fileName();
    if (entry.isDir()) {
      if (depth > 0 &&
          (excludeFolderNames == nullptr || !excludeFolderNames->contains(name, Qt::CaseInsensitive)))
        ListFiles(dir + name + QLatin1Char('/'), files, validExtensions, depth - 1, excludeFolderNames);
      continue;
    }
    if (!anyExtension) {
      const QString suffix = entry.suffix();
      const QString ext = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
      if (!validExtensions->contains(ext, Qt::CaseInsensitive)) continue;
    }
    files.append(dir + name);
  }
}

bool TCrsFileManager::CrsFileExists(const QString& aFileName) const {
  if (aFileName.isEmpty()) return false;
  const QFileInfo info(aFileName);
  return info.exists() && !info.isDir();
}

bool TCrsFileManager::CrsDirectoryExists(const QString& aDir) const {
  return !aDir.isEmpty() && QFileInfo(aDir).isDir();
}

QString TCrsFileManager::CrsExtractFileName(const QString& aFullFileName) const {
  return aFullFileName.mid(aFullFileName.lastIndexOf(QLatin1Char('/')) + 1);
}

bool TCrsFileManager::CrsOpenFile(const QString& aFileName, [[maybe_unused]] bool aIsTextFile) {
  if (!CrsFileExists(aFileName)) return false;
  // Text files are meant for a text editor; on the Linux desktop the default application for a
  // text file is one, so both kinds go the same way (there is no second program to fall back to).
  return ShellOpen(QFileInfo(aFileName).absoluteFilePath());
}
