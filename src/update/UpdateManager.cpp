/*
 * Runs the update check as a chain of completions on the event loop, and never waits.
 * Check_UpdateVersion calls Has_NewReleaseVersion0. That fetches the version-info file with
 * GetFile (a HEAD, then a GET), reads it with ReadVersionInfoFile, HEADs the download address and
 * hands one shared TReleaseCheck to its completion. Every request of one look shares one deadline.
 * FChecking and FQuestionOpen keep checks from overlapping, and FDialogParent with
 * FHasDialogParent tells whether the question's window has gone. FNewVersionAppUrlName and
 * FDummyStrings carry a found release from the check to OnUpdateDialogClosed. Every remote name
 * passes through SafeBaseName before it becomes a local path.
 */
#include "update/UpdateManager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/FileVersion.h"
#include "platform/IniFile.h"
#include "update/MakerSite.h"
#include "update/UpdateHttp.h"
#include "update/UpdateInfo.h"
#include "util/DeveloperMode.h"
#include "util/FileManage.h"
#include "util/MscUtility.h"

namespace {

// The question's lines end in a carriage return; the built-in box turns them into newlines, while
// an Ask seam gets them as they are.
constexpr QChar kLineEnd = QLatin1Char('\r');
// Given to ChangeFileExt as the new extension, both for the remote version-info address and for
// the file the developer step writes.
constexpr char kInfoFileSuffix[] = "_WebUpdateInfo.ini";
// The extension of local copies, so a downloaded info file is saved under a name of its own rather
// than the remote one.
constexpr char kDownloadSuffix[] = "_download.ini";
// Applied by SafeBaseName after the characters have been replaced, so it counts the final name.
constexpr int kMaxSafeNameLength = 120;

std::string Std(const QString& s) {
  return s.toStdString();
}

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// Milliseconds left for a request under `deadline`, never more than `cap`.
int RemainingMs(const QDeadlineTimer& deadline, int cap) {
  // A deadline that never expires gives the full cap. Otherwise the remaining time is clamped:
  // with a cap of 10000 and 3500 ms left this gives 3500, and an expired deadline gives 0, which
  // SendHttpRequest fails at once.
  if (deadline.isForever()) return cap;
  return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, cap));
}

// A file we may replace: a plain file or a link (removing a link never touches its target).
void RemoveStaleFile(const QString& path) {
  const QFileInfo info(path);
  // isSymLink is tested first because isFile follows the link, so a dangling link is still
  // removed. Folders and other entries are left in place.
  if (info.isSymLink() || info.isFile()) QFile::remove(path);
}

bool WriteWholeFile(const QString& path, const QByteArray& data) {
  // QSaveFile writes beside the target and commit replaces it, so a failed or short write never
  // leaves a truncated file at `path`.
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly)) return false;
  if (out.write(data) != data.size()) {
    out.cancelWriting();
    return false;
  }
  return out.commit();
}

// The media type of a Content-Type header, lower case, without its parameters.
QString MediaType(const QString& contentType) {
  // For example "Image/JPEG; charset=x" gives "image/jpeg".
  return contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
}

// A folder with the project's top CMakeLists.txt: one that declares the project.
bool IsProjectTop(const QDir& dir) {
  QFile f(dir.filePath(QStringLiteral("CMakeLists.txt")));
  if (!f.open(QIODevice::ReadOnly)) return false;
  // Only the first 64 KiB are searched, so a file that declares its project later than that does
  // not count.
  return f.read(64 * 1024).contains("project(");
}

// Calls `fire` once, on the event loop, after `window` has been shown.
class TShownWatcher : public QObject {
 public:
  // Parented to the window, so a watcher whose window is destroyed before it is ever shown goes
  // with it.
  TShownWatcher(QWidget* window, std::function<void()> fire) : QObject(window), fire_(std::move(fire)) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Emptying fire_ makes a second Show, arriving before deleteLater takes effect, do nothing.
    if (event->type() == QEvent::Show && fire_) {
      watched->removeEventFilter(this);
      // A zero delay runs `fire` after the show event has been handled. The window as context
      // drops the call if the window is destroyed first.
      QTimer::singleShot(0, parent(), std::exchange(fire_, nullptr));
      deleteLater();
    }
    // Returning false lets the Show event reach the window as usual.
    return false;
  }

 private:
  std::function<void()> fire_;
};

}  // namespace

TUpdateManager::TUpdateManager(TUpdateSettings settings, QObject* parent)
    : QObject(parent), FSettings(std::move(settings)), FUnitFileName(QStringLiteral("TUpdateManager")) {
  // Normalises the root from the settings once, so FRootUrl always ends in "/".
  SetUpdateInfoRootUrl(FSettings.UpdateInfoRootUrl);
}

TUpdateManager::~TUpdateManager() = default;

void TUpdateManager::SetUpdateInfoRootUrl(const QString& url) {
  FRootUrl = url.trimmed().isEmpty() ? QString::fromLatin1(maker::kUpdateInfoRootUrl) : url.trimmed();
  if (!FRootUrl.endsWith(QLatin1Char('/'))) FRootUrl += QLatin1Char('/');
}

QString TUpdateManager::UpdateInfoSection() {
  return PlatformName() + QStringLiteral(" Update Info");
}

QString TUpdateManager::ExecutableFile() const {
  return FSettings.ExecutablePath.isEmpty() ? ExecutablePath() : FSettings.ExecutablePath;
}

QString TUpdateManager::DataFolder() const {
  if (!FSettings.DataFolder.isEmpty()) return FSettings.DataFolder;
  // For example an executable "tool.x86.exe" gives the folder "tool.x86" under the local data
  // root.
  return WinFileManager().GetLocalAppDataRoot() + QLatin1Char('/') +
         QFileInfo(ExecutableFile()).completeBaseName();
}

QString TUpdateManager::LocalVersion() const {
  if (!FSettings.LocalVersion.isEmpty()) return FSettings.LocalVersion;
  // The order is: the version from the settings, then the build's own version when no executable
  // is set, then the file version of the configured executable.
  if (FSettings.ExecutablePath.isEmpty()) return Q(GetAppVersion_Major_Minor_Release_Build());
  std::string version;
  GetTheFileVersion(Std(QFile::encodeName(FSettings.ExecutablePath)), version);
  return Q(version);
}

QNetworkAccessManager& TUpdateManager::Network() {
  // Created on first use and owned by the manager, so a manager that never makes a request has no
  // network object.
  if (FNetwork == nullptr) FNetwork = new QNetworkAccessManager(this);
  return *FNetwork;
}

// --- the check --------------------------------------------------------------------------------------

void TUpdateManager::Check_UpdateVersionWhenShown(QWidget* window) {
  // The guarded pointer makes the deferred start do nothing once the window is destroyed, and
  // `this` as the timer's context drops it when the manager goes.
  QPointer<QWidget> w(window);
  auto start = [this, w] {
    if (w) Check_UpdateVersion(w);
  };
  // A window that is already visible gets no further Show event, so the start is deferred
  // directly.
  if (window->isVisible())
    QTimer::singleShot(0, this, start);
  else
    new TShownWatcher(window, start);
}

void TUpdateManager::Check_UpdateVersion(QWidget* dialogParent) {
  // Returns before touching any state, so a second call cannot replace the dialog parent of a
  // check that is running.
  if (FChecking || FQuestionOpen) return;
  FChecking = true;
  FDialogParent = dialogParent;
  // Remembers that a parent was given, since the QPointer alone cannot tell "none given" from
  // "given and since destroyed".
  FHasDialogParent = dialogParent != nullptr;
  Has_NewReleaseVersion(false, [this](const TReleaseCheck& found) {
    FChecking = false;
    // Cleared first, so a check that ends silently leaves no download address for a late
    // OnUpdateDialogClosed.
    FNewVersionAppUrlName.clear();
    const QString text = QuestionText(found);
    // A question for a window that has gone would stand alone: nothing is shown then.
    if (text.isEmpty() || (FHasDialogParent && !FDialogParent)) {
      emit checkFinished(false);
      return;
    }
    // The pages of this check only: a page a former file advertised is not opened again.
    FDummyStrings = found.AdvertizeWebs;
    FNewVersionAppUrlName = found.NewVersionAppUrl;
    ShowQuestion(text);
    emit checkFinished(true);
  });
}

QString TUpdateManager::QuestionText(const TReleaseCheck& found) const {
  if (!found.Found) return {};
  QString text = QStringLiteral("There is a new version.") + kLineEnd;
  text += QStringLiteral("Url : \"") + found.NewVersionAppUrl + QLatin1Char('"') + kLineEnd;
  text += QStringLiteral("Local : \"") + found.LocalNewVersionAppFn + QLatin1Char('"') + kLineEnd;
  for (qsizetype i = 0; i < found.Features.size(); ++i)
    text += QString::number(i + 1) + QStringLiteral(" : ") + found.Features[i] + kLineEnd;
  text += kLineEnd;
  text += QStringLiteral("Download new version \"") + QFileInfo(ExecutableFile()).completeBaseName() +
          QStringLiteral("\"?");
  return text;
}

void TUpdateManager::ShowQuestion(const QString& text) {
  // Set before the question is shown, so a check started while it is open is refused by
  // Check_UpdateVersion.
  FQuestionOpen = true;
  // The guarded self lets a question that outlives the manager close without touching it.
  auto onClosed = [self = QPointer<TUpdateManager>(this)](int result) {
    if (!self) return;
    self->FQuestionOpen = false;
    // The window closing takes its question with it: the program is ending, nobody answered.
    if (self->FHasDialogParent && (!self->FDialogParent || !self->FDialogParent->isVisible())) {
      self->FNewVersionAppUrlName.clear();
      return;
    }
    self->OnUpdateDialogClosed(result);
  };
  // The Ask seam replaces the whole message box; it must call onClosed itself.
  if (FSettings.Ask) {
    FSettings.Ask(FDialogParent, text, onClosed);
    return;
  }
  // Plain text: the lines come from the maker's file and are shown, never interpreted.
  QString shown = text;
  shown.replace(kLineEnd, QLatin1Char('\n'));
  auto* box = new QMessageBox(QMessageBox::Question, QObject::tr("Confirm"), shown,
                              QMessageBox::Ok | QMessageBox::Cancel, FDialogParent);
  box->setTextFormat(Qt::PlainText);
  // Colours of its own: the window's dark style sheet gives every child light text, which the
  // platform's light dialog background would make unreadable.
  box->setStyleSheet(QStringLiteral(
      "QMessageBox { background-color: #252526; }"
      "QMessageBox QLabel { color: #e6e6e6; }"
      "QMessageBox QPushButton { background-color: #3e3e42; color: #ffffff; border: 1px solid #5a5a5e;"
      " padding: 4px 16px; min-width: 64px; }"
      "QMessageBox QPushButton:default { border-color: #3d8fd6; }"
      "QMessageBox QPushButton:hover { background-color: #46464a; }"));
  // The box deletes itself once closed. open() is window-modal and returns at once, so the answer
  // arrives through finished.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName(QStringLiteral("UpdateQuestion"));
  QObject::connect(box, &QMessageBox::finished, this, onClosed);
  box->open();
}

bool TUpdateManager::OpenPage(const QString& address) {
  return FSettings.OpenPage ? FSettings.OpenPage(address) : ShellOpenVerb(address);
}

void TUpdateManager::OnUpdateDialogClosed(int result) {
  if (FNewVersionAppUrlName.isEmpty()) return;
  // The exchange empties the address, so a second call for the same question opens nothing.
  const QString download = std::exchange(FNewVersionAppUrlName, QString());
  // Only QMessageBox::Ok adds the download address; UpdatePagesToOpen places it last.
  for (const QString& page : UpdatePagesToOpen(FDummyStrings, download, result == QMessageBox::Ok))
    OpenPage(page);
}

// --- looking for a release ----------------------------------------------------------------------------

void TUpdateManager::Has_NewReleaseVersion(bool blDownloadNewAppToLocal, TReleaseDone done) {
  // Both overloads end in Has_NewReleaseVersion0, with the running executable and FRootUrl filling
  // what the caller leaves out.
  Has_NewReleaseVersion(ExecutableFile(), blDownloadNewAppToLocal, std::move(done));
}

void TUpdateManager::Has_NewReleaseVersion(const QString& exeName, bool blDownloadNewAppToLocal,
                                           TReleaseDone done) {
  Has_NewReleaseVersion0(exeName, FRootUrl, blDownloadNewAppToLocal, std::move(done));
}

void TUpdateManager::Has_NewReleaseVersion0(const QString& exeName, const QString& updateInfoRootUrl,
                                            bool blDownloadNewAppToLocal, TReleaseDone done) {
  // Shared, so every nested completion fills the same result, and whichever step ends the look
  // passes it to `done`.
  auto result = std::make_shared<TReleaseCheck>();
  if (exeName.isEmpty() || updateInfoRootUrl.isEmpty()) {
    // Deferred even here, so `done` never runs inside this call; the result has Found false.
    QTimer::singleShot(0, this, [result, done] { done(*result); });
    return;
  }
  // One time-out for every request of this look.
  const QDeadlineTimer deadline(FSettings.TimeoutMs);
  const QString infoName = ChangeFileExt(QFileInfo(exeName).fileName(), QString::fromLatin1(kInfoFileSuffix));
  const QString infoUrl = updateInfoRootUrl + infoName;
  // The local copy is named from the address's last part made safe, so the server's name cannot
  // choose a folder.
  const QString infoCopy =
      DataFolder() + QLatin1Char('/') +
      ChangeFileExt(SafeBaseName(UrlFileName(infoUrl)), QString::fromLatin1(kDownloadSuffix));
  GetFile(
      infoUrl, infoCopy, deadline, kMaxInfoFileBytes,
      [this, result, done, deadline, infoCopy, blDownloadNewAppToLocal](bool saved) {
        bool newer = false;
        QString downloadUrl;
        // Every failure ends the look with Found still false; `return done(...)` works because
        // both return void.
        if (!saved ||
            !ReadVersionInfoFile(infoCopy, newer, downloadUrl, &result->Features, &result->AdvertizeWebs) ||
            !newer)
          return done(*result);
        // Copies the deadline, so the HEAD of the download address gets only what the info file
        // left.
        Head(downloadUrl, deadline, [=, this](int status) {
          if (status != 200) return done(*result);
          result->NewVersionAppUrl = downloadUrl;
          // The release's name is the server's choice: reduced to a safe name in our folder.
          result->LocalNewVersionAppFn =
              DataFolder() + QLatin1Char('/') + SafeBaseName(UrlFileName(downloadUrl));
          // Removed even when nothing is to be downloaded, so the reported path never shows an
          // older file.
          RemoveStaleFile(result->LocalNewVersionAppFn);
          if (!blDownloadNewAppToLocal) {
            result->Found = true;
            return done(*result);
          }
          // The release download is capped at kMaxReleaseBytes.
          GetFile(downloadUrl, result->LocalNewVersionAppFn, deadline, kMaxReleaseBytes,
                  [result, done](bool ok) {
                    result->Found = ok;
                    done(*result);
                  });
        });
      });
}

bool TUpdateManager::ReadVersionInfoFile(const QString& file, bool& newer, QString& downloadUrl,
                                         QStringList* features, QStringList* webs) const {
  // The outputs are reset first; *webs is only appended to, so a caller that reuses it keeps what
  // it had.
  newer = false;
  downloadUrl.clear();
  if (features != nullptr) features->clear();
  const QFileInfo info(file);
  // The size is checked before reading, and kMaxInfoFileBytes + 1 bytes are read, so a file that
  // grew past the cap after the check is still refused by ParseUpdateInfo.
  if (!info.isFile() || info.size() > kMaxInfoFileBytes) return false;
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const std::optional<TUpdateInfo> parsed =
      ParseUpdateInfo(f.read(kMaxInfoFileBytes + 1), UpdateInfoSection());
  if (!parsed) return false;

  const QString local = LocalVersion();
  downloadUrl = parsed->DownloadUrl;
  if (features != nullptr) {
    *features << QStringLiteral("Url Version = %1").arg(parsed->Version)
              << QStringLiteral("DateTime = %1").arg(parsed->DateTime)
              << QStringLiteral("Local Version = %1").arg(local) << parsed->Features;
  }
  if (webs != nullptr) *webs << parsed->AdvWebs;
  newer = IsLaterVersion(parsed->Version, local);
  return true;
}

// --- single requests ----------------------------------------------------------------------------------

void TUpdateManager::Head(const QString& address, QDeadlineTimer deadline, std::function<void(int)> done) {
  THttpLimits limits;
  limits.TimeoutMs = RemainingMs(deadline, FSettings.TimeoutMs);
  SendHttpRequest(
      Network(), THttpMethod::Head, address, limits, this,
      [done = std::move(done)](const THttpResult& r) { done(r.Failure.isEmpty() ? r.Status : 0); });
}

void TUpdateManager::GetFile(const QString& sUrlFn, const QString& localFn, QDeadlineTimer deadline,
                             int64_t maxBytes, std::function<void(bool)> done) {
  // Removed before the request, so a failed download leaves no old file under the name.
  RemoveStaleFile(localFn);
  Head(sUrlFn, deadline, [=, this](int status) {
    if (status != 200) return done(false);
    THttpLimits limits;
    limits.TimeoutMs = RemainingMs(deadline, FSettings.TimeoutMs);
    limits.MaxBodyBytes = maxBytes;
    SendHttpRequest(Network(), THttpMethod::Get, sUrlFn, limits, this, [localFn, done](const THttpResult& r) {
      if (!r.Ok()) return done(false);
      // The folder is created only after a good answer. If that fails, WriteWholeFile fails and
      // `done` gets false.
      WinFileManager().CreateDirEx(QFileInfo(localFn).absolutePath());
      done(WriteWholeFile(localFn, r.Body) && QFileInfo::exists(localFn));
    });
  });
}

void TUpdateManager::Get_UrlFile(const QString& sUrlFn, std::function<void(bool, const QString&)> done,
                                 int64_t maxBytes) {
  const QString url = sUrlFn.trimmed();
  const QString localFn = DataFolder() + QLatin1Char('/') +
                          ChangeFileExt(SafeBaseName(UrlFileName(url)), QString::fromLatin1(kDownloadSuffix));
  // A fresh deadline: a request made on its own gets the whole time-out.
  GetFile(url, localFn, QDeadlineTimer(FSettings.TimeoutMs), maxBytes,
          [localFn, done = std::move(done)](bool ok) { done(ok, localFn); });
}

void TUpdateManager::Is_UrlFileExists(const QString& sUrlFn, std::function<void(bool)> done) {
  // An address without a "." or a "/" fails without a request, still deferred, so `done` never
  // runs inside this call.
  if (sUrlFn.isEmpty() || !sUrlFn.contains(QLatin1Char('.')) || !sUrlFn.contains(QLatin1Char('/'))) {
    QTimer::singleShot(0, this, [done = std::move(done)] { done(false); });
    return;
  }
  Head(sUrlFn.trimmed(), QDeadlineTimer(FSettings.TimeoutMs),
       [done = std::move(done)](int status) { done(status == 200); });
}

void TUpdateManager::Is_UrlExists(const QString& sUrl, std::function<void(bool)> done) {
  // A text UrlHostPart turns into "" or into something that is not a web address fails in
  // SendHttpRequest without a request.
  Head(UrlHostPart(sUrl.trimmed()), QDeadlineTimer(FSettings.TimeoutMs),
       [done = std::move(done)](int status) { done(status == 200); });
}

void TUpdateManager::LoadImage_FromUrl(const QString& sUrlFn,
                                       std::function<void(bool, const QString&)> done) {
  const QString url = sUrlFn.trimmed();
  const QString localFn = DataFolder() + QLatin1Char('/') + SafeBaseName(UrlFileName(url));
  const QDeadlineTimer deadline(FSettings.TimeoutMs);
  // Checked on the HEAD and again on the GET, because the two answers need not agree.
  auto isImage = [](const QString& contentType) {
    const QString type = MediaType(contentType);
    return type == QLatin1String("image/gif") || type == QLatin1String("image/jpeg");
  };
  THttpLimits headLimits;
  headLimits.TimeoutMs = RemainingMs(deadline, FSettings.TimeoutMs);
  // Calls SendHttpRequest directly rather than Head, which keeps only the status, because the
  // content type is needed.
  SendHttpRequest(Network(), THttpMethod::Head, url, headLimits, this, [=, this](const THttpResult& head) {
    if (!head.Ok() || !isImage(head.ContentType)) return done(false, QString());
    THttpLimits limits;
    limits.TimeoutMs = RemainingMs(deadline, FSettings.TimeoutMs);
    limits.MaxBodyBytes = kMaxImageBytes;
    SendHttpRequest(Network(), THttpMethod::Get, url, limits, this, [=](const THttpResult& r) {
      if (!r.Ok() || !isImage(r.ContentType)) return done(false, QString());
      WinFileManager().CreateDirEx(QFileInfo(localFn).absolutePath());
      const bool saved = WriteWholeFile(localFn, r.Body);
      // On failure the path is empty, so a caller cannot mistake an old file for this image.
      done(saved, saved ? localFn : QString());
    });
  });
}

QString TUpdateManager::UrlHostPart(const QString& url) {
  if (url.isEmpty() || !url.contains(QLatin1Char('.'))) return {};
  const qsizetype slashes = url.indexOf(QStringLiteral("//"));
  const QString prefix = slashes < 0 ? QString() : url.left(slashes + 2);
  QString rest = slashes < 0 ? url : url.mid(slashes + 2);
  const qsizetype slash = rest.indexOf(QLatin1Char('/'));
  if (slash >= 0) rest.truncate(slash);
  return prefix + rest;
}

QString TUpdateManager::UrlFileName(const QString& url) {
  // Without a "/", lastIndexOf gives -1 and the whole text is kept.
  return url.mid(url.lastIndexOf(QLatin1Char('/')) + 1);
}

QString TUpdateManager::SafeBaseName(const QString& name) {
  QString s = name;
  // The query and fragment are cut first: "x.ini?v=2#top" becomes "x.ini".
  for (const QChar cut : {QLatin1Char('?'), QLatin1Char('#')}) {
    const qsizetype at = s.indexOf(cut);
    if (at >= 0) s.truncate(at);
  }
  // Both kinds of slash count; with neither, both indexes are -1 and the whole text is kept.
  s = s.mid(std::max(s.lastIndexOf(QLatin1Char('/')), s.lastIndexOf(QLatin1Char('\\'))) + 1);
  QString out;
  out.reserve(s.size());
  for (const QChar c : s) {
    const char16_t u = c.unicode();
    const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                       u == u'.' || u == u'-' || u == u'_';
    // Each other UTF-16 unit becomes "_": "my file+1.exe" becomes "my_file_1.exe".
    out += plain ? c : QLatin1Char('_');
  }
  // Leading dots are removed, so "..cfg" becomes "cfg" and "..." becomes empty, which then gives
  // "download".
  while (out.startsWith(QLatin1Char('.')))
    out.remove(0, 1);
  out.truncate(kMaxSafeNameLength);
  return out.isEmpty() ? QStringLiteral("download") : out;
}

// --- the developer step -------------------------------------------------------------------------------

QString TUpdateManager::Get_ProjectPath() const {
  // The fallback when no project top is found is the parent of the current folder.
  QDir current = QDir::current();
  current.cdUp();
  QString result = current.absolutePath();
  QDir dir = QFileInfo(ExecutableFile()).absoluteDir();
  // Five tries: the executable's folder and then up to four ancestors.
  for (int i = 0; i < 5; ++i) {
    if (IsProjectTop(dir)) {
      result = dir.absolutePath();
      break;
    }
    // cdUp fails at the root, which ends the search early.
    if (!dir.cdUp()) break;
  }
  return result.endsWith(QLatin1Char('/')) ? result : result + QLatin1Char('/');
}

QString TUpdateManager::Update_NewVersionInfoFile() {
  const QString folder = QDir(Get_ProjectPath() + QStringLiteral("WebUpdateInfoFile")).absolutePath();
  if (!WinFileManager().CreateDirEx(folder)) return {};
  const QString exe = ExecutableFile();
  const QString base = QFileInfo(exe).completeBaseName();
  const QString path = folder + QLatin1Char('/') +
                       ChangeFileExt(QFileInfo(exe).fileName(), QString::fromLatin1(kInfoFileSuffix));
  const std::string now = Std(QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd - hh:mm")));

  TIniFile ini(Std(QFile::encodeName(path)));
  // Keys written only when missing keep what the maintainer edited by hand.
  auto writeMissing = [&ini](const std::string& section, const std::string& key, const std::string& value) {
    if (!ini.ValueExists(section, key)) ini.WriteString(section, key, value);
  };
  const std::string own = Std(UpdateInfoSection());
  // Version and DateTime are always overwritten with this build's values; DownloadUrl only when
  // missing.
  ini.WriteString(own, "Version", Std(LocalVersion()));
  ini.WriteString(own, "DateTime", now);
  writeMissing(own, "DownloadUrl",
               Std(FRootUrl + QStringLiteral("Release") + base + QStringLiteral("64.rar")));

  const std::string android = "Android Update Info";
  writeMissing(android, "Version", "1.0.0");
  ini.WriteString(android, "DateTime", now);
  writeMissing(android, "DownloadUrl", Std(FRootUrl + base + QStringLiteral(".apk")));

  const std::string news = "New Features";
  writeMissing(news, "FeatureCount", "5");
  for (int d = 0; d < 2; ++d)
    writeMissing(news, "Feature" + std::to_string(d), "Feautre" + std::to_string(d) + " Description.");

  const std::string webs = "Adv Webs";
  // Written whatever the file held, unlike the numbered pages below it.
  ini.WriteInteger(webs, "AdvWebCount", 4);
  for (size_t d = 0; d < maker::kAdvertisedPages.size(); ++d)
    writeMissing(webs, "AdvWeb" + std::to_string(d), maker::kAdvertisedPages[d]);
  writeMissing(webs, "AdvWeb3", "Add New here");
  // The path is returned only when the file was written.
  return ini.UpdateFile() ? path : QString();
}

TUpdateManager& UpdateManager() {
  // Lives as long as the application object; made again if asked for after it has gone.
  static QPointer<TUpdateManager> instance;
  if (!instance) {
    instance = new TUpdateManager({}, QCoreApplication::instance());
    // The developer step runs only when the manager is created, not at every call.
    if (DeveloperMode()) instance->Update_NewVersionInfoFile();
  }
  return *instance;
}
