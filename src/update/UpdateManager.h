// TUpdateManager: finds out whether the maker's site offers a newer release of the running program
// and, when it does, asks the user whether to download it.
//
// The maker publishes a small version-info file (INI) next to the downloads:
//   [Linux64 Update Info]  Version, DateTime, DownloadUrl   (the section is named after PlatformName())
//   [New Features]         FeatureCount, Feature0 .. Feature20
//   [Adv Webs]             AdvWebCount, AdvWeb0 .. AdvWeb10
// Its address is the update-info root + the executable's name with "_WebUpdateInfo.ini" for its
// extension. The check HEADs it, GETs it into the program's own download folder (as
// "<name>_WebUpdateInfo_download.ini"), compares its version with the running executable's part by
// part, HEADs the download address and, when both say so, asks the question. Closing the question
// opens the maker's pages and the advertised pages in the browser, and the download address too
// when the answer was OK; the browser downloads, the program does not.
//
// Everything runs on the UI thread's event loop and nothing waits: the calls that touch the network
// take a completion function, called later. The whole check is bounded by one time-out, every
// answer by a size cap, redirects by a count and a scheme check; any failure ends the check
// silently. Only http and https addresses are ever opened, each once, at most ten in all.
//
// The program has one instance (UpdateManager()); tests build their own with their seams.
#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

#include "update/UpdateInfo.h"

class QNetworkAccessManager;
class QWidget;

struct TUpdateSettings {
  // The web folder of the version-info files; empty: the maker's.
  QString UpdateInfoRootUrl;
  // The executable whose name and version are checked; empty: the running one.
  QString ExecutablePath;
  // The running version ("1.2.3.4"); empty: read from the executable.
  QString LocalVersion;
  // Where downloads go; empty: the program's own folder in the user's local data.
  QString DataFolder;
  // The whole check (every request of it together); a request made on its own gets this much too.
  int TimeoutMs = 10000;
  // Shows the question and calls onClosed with QMessageBox::Ok or QMessageBox::Cancel once it is
  // answered; must not wait. Null: a window-modal message box over `parent`.
  std::function<void(QWidget* parent, const QString& text, std::function<void(int result)> onClosed)> Ask;
  // Opens a web page in the user's browser. Null: ShellOpenVerb.
  std::function<bool(const QString& address)> OpenPage;
};

// What a look for a new release found.
struct TReleaseCheck {
  bool Found = false;
  QString LocalNewVersionAppFn;  // where the release would be saved (in the download folder)
  QString NewVersionAppUrl;      // the download address from the version-info file
  QStringList Features;          // the three version lines, then the news
  QStringList AdvertizeWebs;     // the advertised pages, as listed
};

class TUpdateManager : public QObject {
  Q_OBJECT

 public:
  static constexpr int64_t kMaxInfoFileBytes = kMaxUpdateInfoBytes;
  static constexpr int64_t kMaxImageBytes = 4 * 1024 * 1024;
  static constexpr int64_t kMaxReleaseBytes = 256 * 1024 * 1024;
  static constexpr int kMaxOpenedPages = kMaxUpdatePages;
  static constexpr int kMaxFeatures = kMaxUpdateFeatures;
  static constexpr int kMaxAdvWebs = kMaxUpdateAdvWebs;

  explicit TUpdateManager(TUpdateSettings settings = {}, QObject* parent = nullptr);
  ~TUpdateManager() override;

  // The web folder of the version-info files (always ending in "/"); an empty text restores the
  // maker's.
  QString UpdateInfoRootUrl() const { return FRootUrl; }
  void SetUpdateInfoRootUrl(const QString& url);
  // The section of this build's entries: PlatformName() + " Update Info".
  static QString UpdateInfoSection();
  QString DataFolder() const;
  QString ExecutableFile() const;
  QString LocalVersion() const;

  // --- the check ----------------------------------------------------------------------------------
  // Starts the whole check and returns at once; a check already running or a question still open
  // makes this do nothing. `dialogParent`: the window the question is shown over (a parent that is
  // gone by then shows nothing). checkFinished tells the outcome.
  void Check_UpdateVersion(QWidget* dialogParent = nullptr);
  // The same, started once `window` is on screen and the event loop runs.
  void Check_UpdateVersionWhenShown(QWidget* window);
  bool Checking() const { return FChecking; }
  bool QuestionOpen() const { return FQuestionOpen; }

  // Looks for a new release for the running executable (or `exeName`) at the update-info root (or
  // `updateInfoRootUrl`). Only the version-info file is downloaded unless `blDownloadNewAppToLocal`.
  using TReleaseDone = std::function<void(const TReleaseCheck&)>;
  void Has_NewReleaseVersion(bool blDownloadNewAppToLocal, TReleaseDone done);
  void Has_NewReleaseVersion(const QString& exeName, bool blDownloadNewAppToLocal, TReleaseDone done);
  void Has_NewReleaseVersion0(const QString& exeName, const QString& updateInfoRootUrl,
                              bool blDownloadNewAppToLocal, TReleaseDone done);

  // Reads a downloaded version-info file: whether its version is later than the running one, its
  // download address, the three version lines and the news (into *features, cleared first) and the
  // advertised pages (appended to *webs). False, and nothing newer, when the file is missing,
  // larger than kMaxInfoFileBytes, or not text (NUL bytes, invalid UTF-8). Whether the download
  // address answers is the caller's next step.
  bool ReadVersionInfoFile(const QString& file, bool& newer, QString& downloadUrl, QStringList* features,
                           QStringList* webs) const;

  // The question's text, lines ended by a carriage return (empty when nothing was found).
  QString QuestionText(const TReleaseCheck& found) const;

  // The question was answered (QMessageBox::Ok or anything else for Cancel): opens the maker's pages
  // and the advertised pages, and for OK the download address. Runs once per question.
  void OnUpdateDialogClosed(int result);
  // The advertised pages of the last check.
  const QStringList& DummyStrings() const { return FDummyStrings; }

  // --- single requests ----------------------------------------------------------------------------
  // Downloads `sUrlFn` (HEAD, then GET when it answers 200) into the download folder under its safe
  // base name with "_download.ini" for its extension; done(saved, localFn).
  void Get_UrlFile(const QString& sUrlFn, std::function<void(bool ok, const QString& localFn)> done,
                   int64_t maxBytes = kMaxInfoFileBytes);
  // Whether a HEAD request for the address answers 200.
  void Is_UrlFileExists(const QString& sUrlFn, std::function<void(bool)> done);
  // Whether a HEAD request for the scheme-and-host part of the address answers 200.
  void Is_UrlExists(const QString& sUrl, std::function<void(bool)> done);
  // A GIF or JPEG image (by its content type) downloaded into the download folder under the
  // address's safe base name; done(saved, localImgFn).
  void LoadImage_FromUrl(const QString& sUrlFn, std::function<void(bool ok, const QString& localImgFn)> done);

  // Empty when `url` is empty or has no "."; otherwise the text up to and including the first "//"
  // (none when there is none) and the rest up to the next "/".
  static QString UrlHostPart(const QString& url);
  // The text after the last "/" (the whole text when there is none).
  static QString UrlFileName(const QString& url);
  // A remote-chosen file name reduced to one safe name for a file of ours: no folders, no query,
  // only letters, digits, ".", "-" and "_" (others become "_"), no leading dot, at most 120
  // characters; "download" when nothing is left.
  static QString SafeBaseName(const QString& name);

  // --- the developer step -------------------------------------------------------------------------
  // Writes a fresh version-info file for this build into <project>/WebUpdateInfoFile/, keeping the
  // values edited by hand. Returns the file written, or an empty text when it could not be.
  QString Update_NewVersionInfoFile();
  // The folder (with a trailing "/") holding the project's top CMakeLists.txt: the executable's
  // folder or one of its four nearest ancestors; otherwise the parent of the current folder.
  QString Get_ProjectPath() const;

 signals:
  // A check has ended: with the question shown (true) or silently (false).
  void checkFinished(bool questionShown);

 private:
  void Head(const QString& address, QDeadlineTimer deadline, std::function<void(int status)> done);
  void GetFile(const QString& sUrlFn, const QString& localFn, QDeadlineTimer deadline, int64_t maxBytes,
               std::function<void(bool)> done);
  QNetworkAccessManager& Network();
  void ShowQuestion(const QString& text);
  bool OpenPage(const QString& address);

  TUpdateSettings FSettings;
  QString FRootUrl;
  QString FUnitFileName;
  QString FNewVersionAppUrlName;
  QStringList FDummyStrings;
  QNetworkAccessManager* FNetwork = nullptr;
  QPointer<QWidget> FDialogParent;
  bool FHasDialogParent = false;
  bool FChecking = false;
  bool FQuestionOpen = false;
};

// The program's one update manager; created at the first call, which also runs the developer step
// in developer mode.
TUpdateManager& UpdateManager();
