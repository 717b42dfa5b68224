// The translator's life, the listing of language files, the capture and the start-up choice. The
// walks themselves are in LanguageWalk.cpp, the list and menus in LanguageSelect.cpp, the developer
// commands in LanguageCommands.cpp.
#include "lang/LanguageTranslater.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

#include "lang/LanguageSeams.h"
#include "platform/IniFile.h"
#include "ui/ColorSelectForm.h"
#include "ui/FmxListBoxForm.h"
#include "ui/FmxToastForm.h"
#include "ui/FormLanguageHook.h"
#include "util/FileManage.h"
#include "util/MscUtility.h"

namespace {

constexpr char kLastLangFileKey[] = "FLastLangFile";
constexpr char kLastUnitFilePathKey[] = "FLastUnitFilePath";
constexpr char kTraditionalChineseFile[] = "Traditional Chinese.lang";

std::string Utf8(const QString& s) {
  return s.toUtf8().toStdString();
}

QString FromUtf8(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString WithSlash(QString dir) {
  if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  return dir;
}

bool IsLanguageFileName(const QString& fileName) {
  const QString ext = QFileInfo(fileName).suffix();
  return ext.compare(QLatin1String("lang"), Qt::CaseInsensitive) == 0 ||
         ext.compare(QLatin1String("default"), Qt::CaseInsensitive) == 0;
}

// The translator whose active language the dialogs of the UI library follow.
TMscLanguageTranslater* gDialogHookOwner = nullptr;

}  // namespace

TMscLanguageTranslater& LanguageTranslater() {
  // Created on first use (after the application object exists, so the paths are known) and kept
  // for the life of the process.
  static TMscLanguageTranslater* instance = new TMscLanguageTranslater;
  return *instance;
}

QString TrimRightSpaces(const QString& s) {
  qsizetype end = s.size();
  while (end > 0 && s.at(end - 1) == QLatin1Char(' '))
    --end;
  if (end == 0) return s;  // empty, or spaces only: unchanged
  return s.left(end);
}

TMscLanguageTranslater::TMscLanguageTranslater(TLanguageEnvironment environment, QObject* parent)
    : QObject(parent), FEnv(std::move(environment)) {
  setObjectName(QString::fromLatin1(kUnitFileName));
  const QString exe = FEnv.ExecutablePath.isEmpty() ? ExecutablePath() : FEnv.ExecutablePath;
  FEnv.ExecutablePath = exe;
  const QFileInfo exeInfo(exe);
  mApplicationName = exeInfo.completeBaseName();
  mApplicationPath = WithSlash(exeInfo.absolutePath());
  if (!FEnv.ApplicationRootWritable) FEnv.ApplicationRootWritable = WinFileManager().FApplicationRootWritable;
  if (FEnv.SettingsFile.isEmpty()) FEnv.SettingsFile = SettingsFileName();

  FDefaultEngFile = ResolveLanguageFile(LanguageRoot() + QString::fromLatin1(kDefaultFileName));
  FActLangFile = FDefaultEngFile;
  FLastLangFile = FDefaultEngFile;
  FLastUnitFilePath = mApplicationPath;
  ReadSettings();
}

TMscLanguageTranslater::~TMscLanguageTranslater() {
  if (gDialogHookOwner == this) {
    SetFormLanguageHook(nullptr);
    gDialogHookOwner = nullptr;
  }
}

void TMscLanguageTranslater::ReadSettings() {
  if (!QFileInfo::exists(FEnv.SettingsFile)) return;
  const TIniFile ini(QFile::encodeName(FEnv.SettingsFile).toStdString());
  FLastLangFile = FromUtf8(ini.ReadString(kUnitFileName, kLastLangFileKey, Utf8(FLastLangFile)));
  if (!CrsFileManager().CrsFileExists(FLastLangFile)) FLastLangFile = FDefaultEngFile;
  FLastUnitFilePath = FromUtf8(ini.ReadString(kUnitFileName, kLastUnitFilePathKey, Utf8(FLastUnitFilePath)));
}

void TMscLanguageTranslater::Free() {
  // A fresh read: the window has just written its own section, which must stay as it is.
  TIniFile ini(QFile::encodeName(FEnv.SettingsFile).toStdString());
  ini.WriteString(kUnitFileName, kLastLangFileKey, Utf8(FLastLangFile));
  ini.WriteString(kUnitFileName, kLastUnitFilePathKey, Utf8(FLastUnitFilePath));
  ini.UpdateFile();  // a settings file that cannot be written keeps the defaults for next time
  if (FEnv.RegisterProgram)
    FEnv.RegisterProgram(FEnv.ExecutablePath);
  else
    langseams::RegisterProgram(FEnv.ExecutablePath);
}

bool TMscLanguageTranslater::DeveloperMode() const {
  return FEnv.DeveloperMode ? FEnv.DeveloperMode() : langseams::DeveloperMode();
}

QString TMscLanguageTranslater::LanguageRoot() const {
  if (*FEnv.ApplicationRootWritable) {
    const QString root = mApplicationPath + QStringLiteral("Languages/");
    QDir().mkdir(root);  // one level: the executable's folder exists
    return root;
  }
  const QString user =
      FEnv.UserAppRoot.isEmpty() ? WinFileManager().GetUserAppRoot() : WithSlash(FEnv.UserAppRoot);
  const QString root = user + QStringLiteral("Languages/");
  WinFileManager().CreateDirEx(root);
  return root;
}

QString TMscLanguageTranslater::InstalledLanguageRoot() const {
  const QString data = InstalledDataRoot(FEnv.ExecutablePath);
  return (data.isEmpty() ? mApplicationPath : data) + QStringLiteral("Languages/");
}

// The file of that name in the language folder when it is there, else the installed one when that
// is there, else the path as given.
QString TMscLanguageTranslater::ResolveLanguageFile(const QString& path) const {
  if (CrsFileManager().CrsFileExists(path)) return path;
  const QString installed = InstalledLanguageRoot() + QFileInfo(path).fileName();
  if (CrsFileManager().CrsFileExists(installed)) return installed;
  return path;
}

bool TMscLanguageTranslater::GetLanguageFiles(const QString& langRoot, QStringList* LanguageFiles) {
  if (LanguageFiles == nullptr || !CrsFileManager().CrsDirectoryExists(langRoot)) return false;
  LanguageFiles->clear();
  QStringList all;
  WinFileManager().GetFilesInDirectory(langRoot, &all, true, 0);
  for (const QString& path : all) {
    // Backups are recognised by the file's own name: a folder called "x.bak" hides nothing.
    const QString name = QFileInfo(path).fileName();
    if (!IsLanguageFileName(name)) continue;
    if (name.contains(QLatin1String(".bak")) || name.contains(QLatin1String("Bkup@"))) continue;
    LanguageFiles->append(path);
  }
  return !LanguageFiles->isEmpty();
}

bool TMscLanguageTranslater::GetLanguageFiles(QStringList* LanguageFiles) const {
  const QString root = LanguageRoot();
  const QString installed = InstalledLanguageRoot();
  if (LanguageFiles == nullptr) return false;
  if (QDir(root) == QDir(installed) || !CrsFileManager().CrsDirectoryExists(installed))
    return GetLanguageFiles(root, LanguageFiles);
  // Installed read-only: the user's folder and the installed files, by file name, the user's copy
  // first; the merged list is in name order like a single folder's.
  QStringList user, shipped;
  GetLanguageFiles(root, &user);
  GetLanguageFiles(installed, &shipped);
  QStringList names;
  for (const QString& p : user)
    names << QFileInfo(p).fileName();
  QStringList merged = user;
  for (const QString& p : shipped)
    if (!names.contains(QFileInfo(p).fileName())) merged << p;
  std::sort(merged.begin(), merged.end(), [](const QString& a, const QString& b) {
    return QFileInfo(a).fileName() < QFileInfo(b).fileName();
  });
  *LanguageFiles = merged;
  return !LanguageFiles->isEmpty();
}

void TMscLanguageTranslater::EnsureLanguagesListed() {
  if (FLanguages.isEmpty()) GetLanguageFiles(&FLanguages);
}

void TMscLanguageTranslater::AddTranslateFunction(TTranslateFunction pFunction) {
  FTranslateFunctions.push_back(std::move(pFunction));
}

// --- capture and start-up ------------------------------------------------------------------------

void TMscLanguageTranslater::ScanAndSaveFormComponentsText02(QWidget* aForm,
                                                             TLanguageSwitchEvent pOnLanguageSwitch) {
  FOnLanguageSwitch = std::move(pOnLanguageSwitch);
  ScanAndSaveFormComponentsText_Common(aForm);
}

void TMscLanguageTranslater::ScanAndSaveFormComponentsText00(QWidget* aForm, QMenu* aHostMenu) {
  AddLanguageMenuItem_TPopUpMenu(aHostMenu);
  ScanAndSaveFormComponentsText_Common(aForm);
}

void TMscLanguageTranslater::ScanAndSaveFormComponentsText01(QWidget* aForm, QAction* aHostMenuItem) {
  AddLanguageMenuItem_TMenuItem(aHostMenuItem);
  ScanAndSaveFormComponentsText_Common(aForm);
}

void TMscLanguageTranslater::ScanAndSaveFormComponentsText(QWidget* aForm, bool /*aAddToMainMenu*/) {
  ScanAndSaveFormComponentsText_Common(aForm);
}

void TMscLanguageTranslater::ScanAndSaveFormComponentsText_Common(QWidget* aForm) {
  if (aForm == nullptr) return;
  FMainForm = aForm;
  EnsureLanguagesListed();
  if (DeveloperMode()) RunCapture(aForm);

  // A user's edited copy of the remembered language wins over the installed file of that name.
  const QString lastName = QFileInfo(FLastLangFile).fileName();
  for (const QString& listed : FLanguages)
    if (QFileInfo(listed).fileName() == lastName) FLastLangFile = listed;

  const bool updated = FEnv.NewerThanRegisteredVersion
                           ? FEnv.NewerThanRegisteredVersion(FEnv.ExecutablePath)
                           : langseams::NewerThanRegisteredVersion(FEnv.ExecutablePath);
  if (updated) FLastLangFile = FDefaultEngFile;
  InstallDialogHook();
  SwitchLanguage(aForm, FLastLangFile, true);
}

void TMscLanguageTranslater::InstallDialogHook() {
  gDialogHookOwner = this;
  SetFormLanguageHook([this](QWidget* form) { ApplyActiveLanguage(form); });
}

void TMscLanguageTranslater::RunCapture(QWidget* aForm) {
  const QString target = LanguageRoot() + QString::fromLatin1(kDefaultFileName);
  WinFileManager().SetFileAttrs(target, TFileAttr::faNotReadOnly);
  FActIniFile = std::make_unique<TIniFile>(QFile::encodeName(target).toStdString());
  struct CloseGuard {
    TMscLanguageTranslater* t;
    QString target;
    ~CloseGuard() {
      t->FActIniFile->UpdateFile();
      t->FActIniFile.reset();
      WinFileManager().SetFileAttrs(target, TFileAttr::faReadOnly);
    }
  };
  {
    CloseGuard guard{this, target};
    FActIniFile->WriteString("Application", "ExeName", Utf8(mApplicationName));
    CaptureForm(aForm);
    // The program's dialogs follow the language too: their texts go into the same file.
    TFmxListBoxForm listDialog;
    CaptureForm(&listDialog);
    TFmxToastForm toast;
    CaptureForm(&toast);
    TColorSelectForm colorDialog;
    CaptureForm(&colorDialog);
    // The translator's own text, always in English here whatever language is active.
    FActIniFile->WriteString(kUnitFileName, "SelectLanguage", kSelectLanguageCaption);
  }
  FDefaultEngFile = target;
  // Translators start from a copy of the English texts.
  const QString starter = LanguageRoot() + QString::fromLatin1(kTraditionalChineseFile);
  if (!CrsFileManager().CrsFileExists(starter)) {
    WinFileManager().CopyFile_API(target, starter);
    WinFileManager().SetFileAttrs(starter, TFileAttr::faNotReadOnly);
  }
}

QStringList TMscLanguageTranslater::CollectComponentNames(QWidget* aForm) {
  const QString savedSection = FActSectionName;
  FComponentNames.clear();
  FAddToComponentNames = true;
  FActSectionName = QString::fromLatin1(aForm->metaObject()->className());
  SaveComponentText(aForm);
  FAddToComponentNames = false;
  FActSectionName = savedSection;
  QStringList names = FComponentNames;
  FComponentNames.clear();
  return names;
}

void TMscLanguageTranslater::CaptureForm(QWidget* aForm) {
  if (aForm == nullptr || FActIniFile == nullptr) return;
  const QString section = QString::fromLatin1(aForm->metaObject()->className());
  // Keys of controls the window no longer has go; "Form.Caption" is written again below.
  const QStringList names = CollectComponentNames(aForm);
  const std::string s = Utf8(section);
  for (const std::string& key : FActIniFile->ReadSection(s))
    if (!names.contains(FromUtf8(key), Qt::CaseInsensitive)) FActIniFile->DeleteKey(s, key);
  FActSectionName = section;
  FActIniFile->WriteString(s, "Form.Caption", Utf8(TrimRightSpaces(aForm->windowTitle())));
  SaveComponentText(aForm);
}

// --- switching ---------------------------------------------------------------------------------------

void TMscLanguageTranslater::SwitchLanguage(QWidget* aForm, const QString& langFile,
                                            bool aExecuteOutLanguageSwitchFunc) {
  if (aForm == nullptr || !CrsFileManager().CrsFileExists(langFile)) return;
  FActLangFile = langFile;
  FLastLangFile = langFile;
  ApplyLanguageFile(aForm, langFile);
  if (aExecuteOutLanguageSwitchFunc) {
    for (const TTranslateFunction& f : FTranslateFunctions)
      if (f) f(this);
    if (FOnLanguageSwitch) FOnLanguageSwitch(this, langFile);
  }
}

void TMscLanguageTranslater::ApplyActiveLanguage(QWidget* aForm) {
  // Never inside a walk in progress (a toast shown while a window switches).
  if (aForm == nullptr || FActIniFile != nullptr || !CrsFileManager().CrsFileExists(FActLangFile)) return;
  ApplyLanguageFile(aForm, FActLangFile);
}

void TMscLanguageTranslater::ApplyLanguageFile(QWidget* aForm, const QString& langFile) {
  FActIniFile = std::make_unique<TIniFile>(QFile::encodeName(langFile).toStdString());
  // The window is not repainted while its texts change, and the file is closed whatever happens.
  struct Restore {
    TMscLanguageTranslater* t;
    QWidget* form;
    bool updates;
    ~Restore() {
      t->FActIniFile.reset();
      form->setUpdatesEnabled(updates);
    }
  } restore{this, aForm, aForm->updatesEnabled()};
  aForm->setUpdatesEnabled(false);
  FActSectionName = QString::fromLatin1(aForm->metaObject()->className());
  if (aForm != FMainForm.data()) {
    // What the capture writes is "Form.Caption"; "FormCaption" is the older spelling.
    const QString older = ReadKey(QStringLiteral("FormCaption"), aForm->windowTitle());
    aForm->setWindowTitle(ReadKey(QStringLiteral("Form.Caption"), older));
  }
  LoadComponentText(aForm);
}

QString TMscLanguageTranslater::ReadKey(const QString& key, const QString& current) const {
  if (FActIniFile == nullptr) return current;
  const std::string s = Utf8(FActSectionName);
  const std::string k = Utf8(key);
  if (!FActIniFile->ValueExists(s, k)) return current;
  return FromUtf8(FActIniFile->ReadString(s, k, ""));
}

void TMscLanguageTranslater::WriteKey(const QString& key, const QString& value) {
  if (FAddToComponentNames) {
    FComponentNames.append(key);
    return;
  }
  if (FActIniFile == nullptr) return;
  FActIniFile->WriteString(Utf8(FActSectionName), Utf8(key), Utf8(value));
}
