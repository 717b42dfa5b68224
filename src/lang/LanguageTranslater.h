// TMscLanguageTranslater: the interface language of the program's windows.
//
// A language file is a UTF-8 INI file: one section per window class ("TMainForm"), one key per
// named control (its text), "<name>Hint" for its hint, "<name>Tab<i>" for the tabs of a tab
// widget and "Form.Caption" for the window title. "English.Default" holds the English texts as
// the developer capture wrote them from the real window; "*.lang" files hold translations with the
// same keys. The translator lists the files, applies one to a window (a missing key leaves the text
// as it is), remembers the choice in the settings file and, after an update of the program, starts
// in English again. In developer mode it captures the windows' texts into the default file and
// offers four commands that maintain the language files.
//
// How Qt widgets map to the walk (class tests in this order, the first match decides):
//   QMenuBar/QMenu: its actions; QAction: text (not "-", not empty), then its sub-menu;
//   QLabel: text; QPushButton: text and hint; QToolButton: text (also when empty) and hint;
//   QGroupBox: title and "<name>Items<i>" per named child; QTabWidget/QTabBar: the tab texts;
//   QAbstractSpinBox: hint; QToolBar and plain QWidget/QFrame containers: their children when
//   named; QCheckBox/QRadioButton: text and hint; QListWidget/QTreeWidget: hint; anything else:
//   its children. Children are visited in children() order. Names starting with "qt_" (Qt's own
//   inner widgets) count as no name. A widget with the property "qxNoTranslate" set to true shows
//   values, not words, and is skipped.
//
// A hint is the widget's status tip (the status bar shows it) and its tool tip (the part before a
// "|"). Everything runs on the UI thread; walks must not overlap.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui/FmxListBoxForm.h"

class QAction;
class QMenu;
class QWidget;
class TIniFile;

// Called after a language switch with the translator and the full path of the applied file.
using TLanguageSwitchEvent = std::function<void(QObject* sender, const QString& LanguageFn)>;
// Called after every language switch with the translator.
using TTranslateFunction = std::function<void(QObject* sender)>;

// What a file-open dialog is asked; the answer is the chosen file, or empty when cancelled.
struct TFileOpenRequest {
  QString Title;
  QString Filter;  // "description|pattern", as the commands give it
  int FilterIndex = 1;
  QString InitialDir;
  QString FileName;
};

// Where the translator finds its files and how it talks to the user. Every member left empty takes
// the program's own: the running executable, its folder's writability, the user application folder,
// the settings file, the debugger test, the program record, the list dialog, toasts, message boxes.
// Tests give temporary folders, fixed answers and recording dialogs.
struct TLanguageEnvironment {
  QString ExecutablePath;
  std::optional<bool> ApplicationRootWritable;
  QString UserAppRoot;  // with or without a trailing "/"
  QString SettingsFile;
  std::function<bool()> DeveloperMode;
  // Whether the running executable is newer than the one registered at the last shutdown.
  std::function<bool(const QString& exe)> NewerThanRegisteredVersion;
  // Registers the running executable in the program record (at release).
  std::function<void(const QString& exe)> RegisterProgram;
  std::function<int32_t(const QString& caption, const QStringList& items, TSetIntegerProc onOk)> ListDialog;
  std::function<void(const QString& msg, uint32_t ms)> Toast;
  std::function<QString(const TFileOpenRequest&)> OpenFileDialog;
  std::function<void(const QString& msg)> MessageBox;
  std::function<int(const QString& msg)> AskYesNo;  // mrYes or mrNo
  std::function<bool(const QString& path)> OpenTextFile;
};

class TMscLanguageTranslater : public QObject {
  Q_OBJECT

 public:
  static constexpr char kUnitFileName[] = "TMscLanguageTranslater";
  static constexpr char kDefaultFileName[] = "English.Default";
  // The language list's caption in English (key "SelectLanguage" of this class's section).
  static constexpr char kSelectLanguageCaption[] = "Select Language.";
  // Widgets with this property set to true are left out of capture and switch.
  static constexpr char kNoTranslateProperty[] = "qxNoTranslate";

  // Builds the lists, the paths and reads the two settings (see the settings section
  // "TMscLanguageTranslater": "FLastLangFile", "FLastUnitFilePath").
  explicit TMscLanguageTranslater(TLanguageEnvironment environment = {}, QObject* parent = nullptr);
  ~TMscLanguageTranslater() override;

  // Writes the two settings into the settings file (read afresh, so other sections and keys stay)
  // and registers the running program in the program record. The window calls it as it releases
  // its objects; calling it again writes again.
  void Free();

  QString UnitFileName() const { return QString::fromLatin1(kUnitFileName); }
  QString ApplicationName() const { return mApplicationName; }
  QString ApplicationPath() const { return mApplicationPath; }
  bool AddLanguageToMainMenu() const { return FAddLanguageToMainMenu; }
  void SetAddLanguageToMainMenu(bool v) { FAddLanguageToMainMenu = v; }
  // The language folder, with a trailing "/": beside the executable when that folder is writable,
  // else in the user application folder. Created when missing, on every read.
  QString LanguageRoot() const;
  // Where the program's own language files are installed: the installed program's data folder +
  // "Languages/" ("<prefix>/share/<name>/Languages/", see InstalledDataRoot), else the executable's
  // folder + "Languages/" (the build tree, an unpacked folder).
  // When the language folder is elsewhere, these files are listed too, unless the language folder
  // holds a file of the same name (a user's edited copy wins).
  QString InstalledLanguageRoot() const;
  QString DefaultLanguageFile() const { return FDefaultEngFile; }
  const QStringList& Languages() const { return FLanguages; }
  // The file to apply at the next start.
  QString LanguageFile() const { return FLastLangFile; }
  // The file applied last in this run.
  QString ActiveLanguageFile() const { return FActLangFile; }
  QString LastUnitFilePath() const { return FLastUnitFilePath; }
  const TLanguageSwitchEvent& OnLanguageSwitch() const { return FOnLanguageSwitch; }
  void SetOnLanguageSwitch(TLanguageSwitchEvent e) { FOnLanguageSwitch = std::move(e); }
  bool DeveloperMode() const;

  // --- listing -----------------------------------------------------------------------------------
  // The language files of `langRoot` (".lang" and ".default", any letter case; not backups: a file
  // name containing ".bak" or "Bkup@"), in name order. False without touching the list when the
  // folder does not exist or the list is null; otherwise whether the list is non-empty.
  static bool GetLanguageFiles(const QString& langRoot, QStringList* LanguageFiles);
  // The same for LanguageRoot(), merged with the installed files (see InstalledLanguageRoot).
  bool GetLanguageFiles(QStringList* LanguageFiles) const;

  // --- capture and start-up -----------------------------------------------------------------------
  // The main window's call: stores the handler, then ScanAndSaveFormComponentsText_Common.
  void ScanAndSaveFormComponentsText02(QWidget* aForm, TLanguageSwitchEvent pOnLanguageSwitch);
  // Add the language menu items under the host first, then the common capture.
  void ScanAndSaveFormComponentsText00(QWidget* aForm, QMenu* aHostMenu);
  void ScanAndSaveFormComponentsText01(QWidget* aForm, QAction* aHostMenuItem);
  void ScanAndSaveFormComponentsText(QWidget* aForm, bool aAddToMainMenu);
  // Lists the languages once per run; in developer mode captures the window (and the list dialog
  // and toast window) into the default file; after an update starts in English; then applies the
  // start-up language. `aForm` becomes the main window (whose caption no language file changes).
  void ScanAndSaveFormComponentsText_Common(QWidget* aForm);
  // Writes one window's section into the open default file: prune keys the window no longer has,
  // "Form.Caption", then the walk. Used by the developer capture.
  void CaptureForm(QWidget* aForm);
  // The key names the capture would write for `aForm` (not "Form.Caption").
  QStringList CollectComponentNames(QWidget* aForm);

  void AddTranslateFunction(TTranslateFunction pFunction);

  // --- switching --------------------------------------------------------------------------------
  // Applies `langFile` to `aForm` and remembers it as the active and the next start's language.
  // Nothing happens when the window is null or the file does not exist.
  void SwitchLanguage(QWidget* aForm, const QString& langFile, bool aExecuteOutLanguageSwitchFunc);
  // Applies the active language to a window without changing any choice (dialogs as they open).
  void ApplyActiveLanguage(QWidget* aForm);
  // The language list: picks a language (a toast says which) or, in developer mode, a command.
  void SelectLanguage(QWidget* aForm);
  void OnLanguageChosen(QObject* Sender, int32_t index);
  // The items SelectLanguage shows, and its caption in the active language.
  QStringList LanguageListItems();
  QString LanguageListCaption() const;

  // --- menus ------------------------------------------------------------------------------------
  void AddLanguageMenuItem_TMenuItem(QAction* aHostMenuItem);
  void AddLanguageMenuItem_TPopUpMenu(QMenu* aHostMenu);
  void LanguageItemClick(QAction* Sender);

  // --- developer commands -----------------------------------------------------------------------
  // Makes `oldFile` carry exactly the keys of `newFile` (entries with a value), keeping its
  // translations; UpdatedNum counts the entries added.
  void UpdateLanguageFile(const QString& newFile, const QString& oldFile, int32_t& UpdatedNum);
  // Pre-translates `LangFile` word by word from the "Translation" section of a database, after a
  // backup named LangFile + "Bkup@" + a time stamp.
  void TranslageLanguageFile(const QString& DataBaseFile, const QString& LangFile, int32_t& TranslatedNum);
  static QString GetSystemCodePage();
  void UpdateLangClick(QObject* Sender);
  void TranslateLangClick(QObject* Sender);
  void GetSystemPageCodeClick(QObject* Sender);
  void DeleteEnglishDefaultClick(QObject* Sender);

  // The developer entries of the language list, after the languages.
  static QStringList DeveloperListEntries();

 private:
  enum class WalkMode { Capture, Apply };

  void ReadSettings();
  void EnsureLanguagesListed();
  QString ResolveLanguageFile(const QString& path) const;
  void ApplyLanguageFile(QWidget* aForm, const QString& langFile);
  void RunCapture(QWidget* aForm);
  void SaveComponentText(QObject* c);
  void SaveMenuItem(QAction* item);
  void LoadComponentText(QObject* c);
  void LoadMenuItem(QAction* item);
  void WriteKey(const QString& key, const QString& value);
  QString ReadKey(const QString& key, const QString& current) const;
  void CallHostMenuItems(QObject* host, QMenu* menu);
  QString ChooseFile(const TFileOpenRequest& request);
  void ShowMessage(const QString& msg);
  int Ask(const QString& msg);
  void OpenAsText(const QString& path);
  void InstallDialogHook();

  TLanguageEnvironment FEnv;
  QPointer<QWidget> FActForm;
  QPointer<QWidget> FMainForm;
  int32_t FDebugItemStartID = 0;
  QString mApplicationName;
  QString mApplicationPath;
  QString FActSectionName;
  std::unique_ptr<TIniFile> FActIniFile;
  bool FAddLanguageToMainMenu = true;
  QStringList FLanguages;
  bool FLanguagesListed = false;
  QString FDefaultEngFile;
  QString FActLangFile;
  QString FLastLangFile;
  QString FLastUnitFilePath;
  std::vector<TTranslateFunction> FTranslateFunctions;
  bool FAddToComponentNames = false;
  QStringList FComponentNames;
  TLanguageSwitchEvent FOnLanguageSwitch;
  int32_t FIncItemNum = 0;
  bool FDialogHookInstalled = false;
};

// The program's one translator, created on first use with the program's environment.
TMscLanguageTranslater& LanguageTranslater();

// "Code Page= <n>" or the name of the code page, for the code page of a C library code set name
// ("UTF-8" is 65001; a code set Windows has no number for is 0).
int32_t CodePageOfCodeSet(const QString& codeSet);
QString CodePageName(int32_t codePage);
// The text up to and including its last character that is not U+0020; a text of spaces only stays.
QString TrimRightSpaces(const QString& s);
