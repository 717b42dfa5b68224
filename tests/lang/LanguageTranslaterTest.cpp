// The translator over a small fixture window that has one widget of each kind the walks know:
// capture (trailing spaces, "-" menu items, an empty tool-button text, pruning), listing, the
// switch (missing keys, empty values, menu texts, captions, plain text), the start-up choice and
// what is written at release.
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "FindChild.h"
#include "LanguageTestEnv.h"
#include "util/FileManage.h"

// The fixture window is built so each rule of capture and switching shows once. It has trailing
// spaces, a "-" menu item carrying a submenu, an empty label and an empty tool button, a named and
// an unnamed panel, tab pages, a list with items, and a label marked not to translate. Build order
// here is the key order in kFixtureEntries.
class TFixtureForm : public QWidget {
  Q_OBJECT

 public:
  TFixtureForm() {
    // The two trailing spaces are dropped in the captured "Form.Caption". A main window keeps
    // them, as the captions test shows.
    setWindowTitle(QStringLiteral("Fixture  "));
    auto* bar = new QMenuBar(this);
    bar->setObjectName(QStringLiteral("mbMain"));
    QMenu* file = bar->addMenu(QStringLiteral("File"));
    file->menuAction()->setObjectName(QStringLiteral("miFile"));
    file->addAction(QStringLiteral("Open   "))->setObjectName(QStringLiteral("miOpen"));
    QAction* dash = file->addAction(QStringLiteral("-"));
    dash->setObjectName(QStringLiteral("miDash"));
    auto* sub = new QMenu(file);
    sub->addAction(QStringLiteral("Inner"))->setObjectName(QStringLiteral("miInner"));
    // The "-" item writes no key of its own, yet its submenu's miInner is captured. A switch does
    // not reach miInner, as the switch test shows.
    dash->setMenu(sub);
    file->addAction(QStringLiteral("Quit"))->setObjectName(QStringLiteral("miQuit"));

    Label(this, "lblName", "Start   ");
    // An empty label writes nothing, while the empty tool button below is written with an empty
    // value.
    Label(this, "lblEmpty", "");
    // Three spaces are written as they are. TIniFile reads them back trimmed to "", while the raw
    // file still holds them.
    Label(this, "lblSpaces", "   ");
    auto* go = new QPushButton(QStringLiteral("Go"), this);
    go->setObjectName(QStringLiteral("btnGo"));
    go->setToolTip(QStringLiteral("Go now"));
    // The tooltip is captured under the key btnGoHint.
    go->setStatusTip(QStringLiteral("Go now"));
    auto* empty = new QToolButton(this);
    empty->setObjectName(QStringLiteral("sbEmpty"));
    empty->setToolTip(QStringLiteral("Empty button"));
    auto* box = new QGroupBox(QStringLiteral("Box"), this);
    box->setObjectName(QStringLiteral("gbBox"));
    Label(box, "lblInBox", "Inside");
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tcTabs"));
    // The page has no parent until addTab adopts it. The page writes nothing itself: the tab texts
    // are captured as tcTabsTab0 and tcTabsTab1, and its label as lblPage.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tiOne"));
    Label(page, "lblPage", "Page");
    tabs->addTab(page, QStringLiteral("One"));
    tabs->addTab(new QWidget, QStringLiteral("Two"));
    // A spin box contributes only its hint (spnValueHint); it has no text key.
    auto* spin = new QSpinBox(this);
    spin->setObjectName(QStringLiteral("spnValue"));
    spin->setToolTip(QStringLiteral("Count"));
    auto* tools = new QToolBar(this);
    tools->setObjectName(QStringLiteral("tbTools"));
    // The toolbar writes nothing of its own; the button inside it is captured as sbTool.
    auto* tool = new QToolButton;
    tool->setObjectName(QStringLiteral("sbTool"));
    tool->setText(QStringLiteral("Tool"));
    tools->addWidget(tool);
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("pnlNamed"));
    Label(panel, "lblPanel", "Panel");
    // A panel without an object name hides its children: lblHidden is neither captured nor
    // switched.
    auto* unnamed = new QWidget(this);
    Label(unnamed, "lblHidden", "Hidden");
    auto* check = new QCheckBox(QStringLiteral("Check"), this);
    check->setObjectName(QStringLiteral("ckbxA"));
    check->setToolTip(QStringLiteral("Check it"));
    auto* radio = new QRadioButton(QStringLiteral("Radio"), this);
    radio->setObjectName(QStringLiteral("rbB"));
    auto* list = new QListWidget(this);
    list->setObjectName(QStringLiteral("lbItems"));
    list->setToolTip(QStringLiteral("Items list"));
    // List items are not captured; only the list's hint is.
    list->addItem(QStringLiteral("never captured"));
    // The tree widget contributes no entry at all.
    auto* tree = new QTreeWidget(this);
    tree->setObjectName(QStringLiteral("tvTree"));
    auto* value = Label(this, "lblValue", "42");
    // With this property set, lblValue is skipped by capture and by switching, so its "42" stays.
    value->setProperty(TMscLanguageTranslater::kNoTranslateProperty, true);
  }

  static QLabel* Label(QWidget* parent, const char* name, const char* text) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
  }

  // Finds an action anywhere under the window by object name; it returns null when none matches.
  QAction* Action(const char* name) const { return findChild<QAction*>(QString::fromLatin1(name)); }
};

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The entries of a section, in file order.
Entries SectionEntries(const TIniFile& ini, const std::string& section) {
  // Keys are read in file order. The "<missing>" fallback shows up if a listed key cannot be read
  // back.
  Entries out;
  for (const std::string& key : ini.ReadSection(section))
    out.emplace_back(key, ini.ReadString(section, key, "<missing>"));
  return out;
}

std::string Text(const QString& s) {
  return s.toStdString();
}

// What the capture writes for the fixture, in the order the window was built.
const Entries kFixtureEntries = {
    {"Form.Caption", "Fixture"},
    {"miFile", "File"},
    {"miOpen", "Open"},
    {"miInner", "Inner"},  // under the "-" item, which itself writes nothing
    {"miQuit", "Quit"},
    {"lblName", "Start"},
    {"lblSpaces", ""},  // three spaces, which the INI file reads back trimmed
    {"btnGo", "Go"},
    {"btnGoHint", "Go now"},
    {"sbEmpty", ""},
    {"sbEmptyHint", "Empty button"},
    {"gbBox", "Box"},
    {"gbBoxItems0", "lblInBox"},
    {"lblInBox", "Inside"},
    {"tcTabsTab0", "One"},
    {"tcTabsTab1", "Two"},
    {"lblPage", "Page"},
    {"spnValueHint", "Count"},
    {"sbTool", "Tool"},
    {"lblPanel", "Panel"},
    {"ckbxA", "Check"},
    {"ckbxAHint", "Check it"},
    {"rbB", "Radio"},
    {"lbItemsHint", "Items list"},
};

// Gives each test a fresh environment and the paths of its installed language folder and default
// file.
class TranslatorTest : public ::testing::Test {
 protected:
  QString Root() const { return env.InstalledRoot(); }
  QString DefaultFile() const { return Root() + QStringLiteral("English.Default"); }

  LanguageTestEnv env;
};

}  // namespace

// Developer mode lets the capture write the default file.
TEST_F(TranslatorTest, CaptureWritesEachKindOfWidgetInBuildOrder) {
  env.developer = true;
  TFixtureForm form;
  auto t = env.Make();
  t->ScanAndSaveFormComponentsText02(&form, nullptr);

  // The raw bytes are kept because TIniFile trims values, which would hide the spacing checked
  // below.
  const QByteArray raw = LanguageTestEnv::ReadFile(DefaultFile());
  const TIniFile ini = LanguageTestEnv::Ini(DefaultFile());
  // ExeName is the file name of the executable set up by the environment.
  EXPECT_EQ(ini.ReadString("Application", "ExeName", ""), "QxVovoriRerur");
  EXPECT_EQ(SectionEntries(ini, "TFixtureForm"), kFixtureEntries);
  // Trailing spaces go, a text of spaces only stays as it is.
  EXPECT_TRUE(raw.contains("\nlblName=Start\n"));
  EXPECT_TRUE(raw.contains("\nlblSpaces=   \n"));
  EXPECT_TRUE(raw.contains("\nsbEmpty=\n"));
  // The collected names are exactly the keys written (the caption aside).
  QStringList written;
  for (const auto& [key, value] : kFixtureEntries)
    if (key != "Form.Caption") written << QString::fromStdString(key);
  // The first form has been switched at start-up, so names are collected from a freshly built
  // window that still holds its original texts.
  TFixtureForm fresh;  // the start-up switch has read the spaces-only text back trimmed
  EXPECT_EQ(t->CollectComponentNames(&fresh), written);
  // The dialogs the translator knows are captured beside the window.
  EXPECT_EQ(ini.ReadString("TFmxListBoxForm", "btnCancel", ""), "Cancel");
  EXPECT_EQ(ini.ReadString("TFmxToastForm", "Form.Caption", ""), "Toast Message");
  EXPECT_EQ(ini.ReadString("TColorSelectForm", "ckbxDoUpdate", ""), "Update");
  // lblActHSV is checked as absent: the key is not written even though the dialog's other keys
  // are.
  EXPECT_FALSE(ini.ValueExists("TColorSelectForm", "lblActHSV"));  // a value, not a word
  EXPECT_EQ(ini.ReadString("TMscLanguageTranslater", "SelectLanguage", ""), "Select Language.");
  // Read-only again afterwards; translators get a copy to start from.
  EXPECT_TRUE(LanguageTestEnv::ReadOnly(DefaultFile()));
  // The starter translation is a byte-for-byte copy of the new default file.
  EXPECT_EQ(LanguageTestEnv::ReadFile(Root() + QStringLiteral("Traditional Chinese.lang")), raw);
}

// The existing section is ordered lblGone, btnGo, Form.Caption. After capture, lblGone is gone and
// btnGo stays first with the fresh value "Go". Form.Caption and every other key follow in build
// order, and the [Other] section is untouched.
TEST_F(TranslatorTest, CapturePrunesRemovedControlsOfTheWindowOnly) {
  env.developer = true;
  LanguageTestEnv::WriteFile(
      DefaultFile(), "[Other]\nkeep=1\n\n[TFixtureForm]\nlblGone=Old\nbtnGo=Gone\nForm.Caption=Old\n");
  // A read-only default file is still rewritten in developer mode, and the earlier test shows it
  // ends up read-only again.
  WinFileManager().SetFileAttrs(DefaultFile(), TFileAttr::faReadOnly);
  LanguageTestEnv::WriteFile(Root() + QStringLiteral("Traditional Chinese.lang"),
                             "[TFixtureForm]\nbtnGo=Los\n");
  TFixtureForm form;
  env.Make()->ScanAndSaveFormComponentsText02(&form, nullptr);

  const TIniFile ini = LanguageTestEnv::Ini(DefaultFile());
  EXPECT_EQ(ini.ReadString("Other", "keep", ""), "1");
  EXPECT_FALSE(ini.ValueExists("TFixtureForm", "lblGone"));
  // A key that stays keeps its line and value is captured afresh; the caption and the rest follow
  // in build order.
  Entries expected = kFixtureEntries;
  // Position 7 of kFixtureEntries is btnGo, counting from Form.Caption at 0.
  expected.erase(expected.begin() + 7);  // btnGo
  expected.insert(expected.begin(), {"btnGo", "Go"});
  EXPECT_EQ(SectionEntries(ini, "TFixtureForm"), expected);
  // An existing starter file is never overwritten.
  EXPECT_EQ(LanguageTestEnv::ReadFile(Root() + QStringLiteral("Traditional Chinese.lang")),
            "[TFixtureForm]\nbtnGo=Los\n");
}

// Outside developer mode the default file stays untouched: same bytes, same modification time,
// still read-only, and no starter copy is made. The start-up switch still applies it, so lblName
// reads "Begin". SelectLanguage here hits the cancelled list, since listChoice is left below -1.
TEST_F(TranslatorTest, TheDefaultFileIsNeverWrittenOutsideDeveloperMode) {
  const QByteArray text = "[TFixtureForm]\nlblName=Begin\n";
  LanguageTestEnv::WriteFile(DefaultFile(), text);
  WinFileManager().SetFileAttrs(DefaultFile(), TFileAttr::faReadOnly);
  const QDateTime before = QFileInfo(DefaultFile()).lastModified();
  TFixtureForm form;
  auto t = env.Make();
  t->ScanAndSaveFormComponentsText02(&form, nullptr);
  t->SelectLanguage(&form);
  t->Free();
  EXPECT_EQ(LanguageTestEnv::ReadFile(DefaultFile()), text);
  EXPECT_EQ(QFileInfo(DefaultFile()).lastModified(), before);
  EXPECT_TRUE(LanguageTestEnv::ReadOnly(DefaultFile()));
  EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("Traditional Chinese.lang")));
  // The start-up switch applied it.
  EXPECT_EQ(Text(Find<QLabel>(form, "lblName")->text()), "Begin");
}

// The extensions .lang and .default are accepted in any case. Names such as "x.bak.lang" and the
// Bkup variants, a plain "lang", another extension and a folder named "folder.lang" are left out.
// The result holds full paths, sorted.
TEST(LanguageListing, KeepsLanguageFilesAndLeavesBackupsOut) {
  LanguageTestEnv env;
  // The folder itself is called "x.bak": only the files' own names count.
  const QString root = env.dir.filePath(QStringLiteral("x.bak")) + QLatin1Char('/');
  struct File {
    const char* name;
    bool listed;
  };
  const File files[] = {
      {"English.Default", true},
      {"German.lang", true},
      {"Shouting.LANG", true},
      {"other.default", true},
      {"x.bak.lang", false},
      {"German.langBkup@1_2_2024_10_00", false},
      {"German.lang.Bkup@2024.lang", false},
      {"notes.txt", false},
      {"lang", false},
  };
  QStringList expected;
  for (const File& f : files) {
    LanguageTestEnv::WriteFile(root + QString::fromLatin1(f.name), "[A]\n");
    if (f.listed) expected << root + QString::fromLatin1(f.name);
  }
  QDir().mkpath(root + QStringLiteral("folder.lang"));
  expected.sort();

  // The stale entry must be replaced, not appended to.
  QStringList list{QStringLiteral("stale")};
  EXPECT_TRUE(TMscLanguageTranslater::GetLanguageFiles(root, &list));
  EXPECT_EQ(list, expected);
  // A missing folder returns false and leaves the list as it was; a null list also returns false.
  EXPECT_FALSE(TMscLanguageTranslater::GetLanguageFiles(root + QStringLiteral("missing/"), &list));
  EXPECT_EQ(list, expected);  // untouched
  EXPECT_FALSE(TMscLanguageTranslater::GetLanguageFiles(root, nullptr));
}

// Installed read-only: the languages live in the user folder, the installed files are still there,
// and a user's edited copy wins over the installed file of the same name.
TEST(LanguageListing, ReadOnlyInstallListsInstalledFilesAndTheUsersCopiesWin) {
  // With the program folder read-only, languages live under user/Languages/ while the default file
  // stays in the installed folder. The user's German.lang shadows the installed one: the list
  // shows it, the switch loads its "Mach", and the remembered file becomes the user's path even
  // though the settings named the installed copy.
  LanguageTestEnv env;
  env.writable = false;
  LanguageTestEnv::WriteFile(env.InstalledRoot() + QStringLiteral("English.Default"),
                             "[TFixtureForm]\nbtnGo=Go\n");
  LanguageTestEnv::WriteFile(env.InstalledRoot() + QStringLiteral("German.lang"),
                             "[TFixtureForm]\nbtnGo=Los\n");
  const QString userRoot = env.UserDir() + QStringLiteral("Languages/");
  LanguageTestEnv::WriteFile(userRoot + QStringLiteral("German.lang"), "[TFixtureForm]\nbtnGo=Mach\n");
  LanguageTestEnv::WriteFile(userRoot + QStringLiteral("French.lang"), "[TFixtureForm]\nbtnGo=Va\n");
  LanguageTestEnv::WriteFile(env.Settings(),
                             "[TMscLanguageTranslater]\nFLastLangFile=" +
                                 (env.InstalledRoot() + QStringLiteral("German.lang")).toUtf8() + "\n");
  auto t = env.Make();
  EXPECT_EQ(t->LanguageRoot(), userRoot);
  EXPECT_EQ(t->DefaultLanguageFile(), env.InstalledRoot() + QStringLiteral("English.Default"));
  TFixtureForm form;
  t->ScanAndSaveFormComponentsText02(&form, nullptr);
  EXPECT_EQ(t->Languages(), QStringList({env.InstalledRoot() + QStringLiteral("English.Default"),
                                         userRoot + QStringLiteral("French.lang"),
                                         userRoot + QStringLiteral("German.lang")}));
  EXPECT_EQ(Text(Find<QPushButton>(form, "btnGo")->text()), "Mach");
  EXPECT_EQ(t->LanguageFile(), userRoot + QStringLiteral("German.lang"));
}

// Installed by `cmake --install` or the package: the executable in "<prefix>/bin/", the shipped
// files in "<prefix>/share/<name>/Languages/" (here "app/" plays "bin/"). They are found there and
// listed beside the user's own.
TEST(LanguageListing, InstalledProgramFindsItsLanguagesInItsDataFolder) {
  // "app/" plays the "bin/" folder, so the data folder is "share/QxVovoriRerur/Languages/" beside
  // it. The user's French.lang is listed between the shared files, and no Languages folder is
  // created next to the executable.
  LanguageTestEnv env;
  env.writable = false;
  const QString shared = env.dir.filePath(QStringLiteral("share/QxVovoriRerur/Languages")) + QLatin1Char('/');
  LanguageTestEnv::WriteFile(shared + QStringLiteral("English.Default"), "[TFixtureForm]\nbtnGo=Go\n");
  LanguageTestEnv::WriteFile(shared + QStringLiteral("German.lang"), "[TFixtureForm]\nbtnGo=Los\n");
  const QString userRoot = env.UserDir() + QStringLiteral("Languages/");
  LanguageTestEnv::WriteFile(userRoot + QStringLiteral("French.lang"), "[TFixtureForm]\nbtnGo=Va\n");

  auto t = env.Make();
  EXPECT_EQ(t->InstalledLanguageRoot(), shared);
  EXPECT_EQ(t->LanguageRoot(), userRoot);
  EXPECT_EQ(t->DefaultLanguageFile(), shared + QStringLiteral("English.Default"));
  TFixtureForm form;
  t->ScanAndSaveFormComponentsText02(&form, nullptr);
  EXPECT_EQ(t->Languages(),
            QStringList({shared + QStringLiteral("English.Default"), userRoot + QStringLiteral("French.lang"),
                         shared + QStringLiteral("German.lang")}));
  t->SwitchLanguage(&form, shared + QStringLiteral("German.lang"), true);
  EXPECT_EQ(Text(Find<QPushButton>(form, "btnGo")->text()), "Los");
  EXPECT_FALSE(QFileInfo::exists(env.AppDir() + QStringLiteral("Languages")))
      << "nothing beside the executable";
}

// This test traces each switch rule. Menu texts lose trailing spaces and gain a fixed pad of
// spaces, while a "-" value or item stays bare. Rich text is shown as plain text, and an empty
// value empties the text. A hint splits at "|": the tooltip gets the part before it, the status
// tip all of it. Keys that are absent, sit under an unnamed panel, belong to a marked label or
// would rename a widget change nothing. Tab 0 has no key and keeps "One".
TEST_F(TranslatorTest, SwitchAppliesKeysAndLeavesMissingOnesAlone) {
  const QString de = Root() + QStringLiteral("German.lang");
  LanguageTestEnv::WriteFile(de,
                             "[TFixtureForm]\n"
                             "Form.Caption=Fixtur\n"
                             "miFile=Datei\n"
                             "miOpen=Öffnen   \n"
                             "miQuit=-\n"
                             "miInner=Innen\n"
                             "lblName=<b>Anfang</b>\n"
                             "btnGo=\n"
                             "btnGoHint=Jetzt|Jetzt los\n"
                             "sbEmptyHint=Leer\n"
                             "gbBox=Kiste\n"
                             "gbBoxItems0=renamed\n"
                             "tcTabsTab1=Zwei\n"
                             "spnValueHint=Anzahl\n"
                             "sbTool=Werkzeug\n"
                             "lblPanel=Tafel\n"
                             "lblHidden=Versteckt\n"
                             "ckbxAHint=Prüfen\n"
                             "rbB=Funk\n"
                             "lbItemsHint=Liste\n"
                             "lblValue=0\n");
  TFixtureForm form;
  auto t = env.Make();
  QStringList switched;
  int calls = 0;
  // The switch callback should fire once, with the translator as sender and the file's path.
  t->SetOnLanguageSwitch([&](QObject* sender, const QString& file) {
    EXPECT_EQ(sender, t.get());
    switched << file;
  });
  // The registered translate function runs once per switch in this trace, also with the translator
  // as sender.
  t->AddTranslateFunction([&](QObject* sender) {
    EXPECT_EQ(sender, t.get());
    ++calls;
  });
  t->SwitchLanguage(&form, de, true);

  EXPECT_EQ(switched, QStringList{de});
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(t->LanguageFile(), de);
  EXPECT_EQ(t->ActiveLanguageFile(), de);
  EXPECT_EQ(Text(form.windowTitle()), "Fixtur");  // not the main window: its caption follows the file
  EXPECT_EQ(Text(form.Action("miFile")->text()), "Datei         ");
  EXPECT_EQ(Text(form.Action("miOpen")->text()), "Öffnen         ");
  EXPECT_EQ(Text(form.Action("miQuit")->text()), "-");
  EXPECT_EQ(Text(form.Action("miDash")->text()), "-");
  EXPECT_EQ(Text(form.Action("miInner")->text()), "Inner");  // under a "-" item: not reached
  auto* name = Find<QLabel>(form, "lblName");
  EXPECT_EQ(Text(name->text()), "<b>Anfang</b>");
  EXPECT_EQ(name->textFormat(), Qt::PlainText);
  EXPECT_EQ(Text(Find<QPushButton>(form, "btnGo")->text()), "");  // an empty value empties it
  EXPECT_EQ(Text(Find<QPushButton>(form, "btnGo")->statusTip()), "Jetzt|Jetzt los");
  EXPECT_EQ(Text(Find<QPushButton>(form, "btnGo")->toolTip()), "Jetzt");
  EXPECT_EQ(Text(Find<QToolButton>(form, "sbEmpty")->toolTip()), "Leer");
  EXPECT_EQ(Text(Find<QGroupBox>(form, "gbBox")->title()), "Kiste");
  EXPECT_NE(Find<QLabel>(form, "lblInBox"), nullptr);  // never renamed from file data
  EXPECT_EQ(Text(Find<QTabWidget>(form, "tcTabs")->tabText(0)), "One");
  EXPECT_EQ(Text(Find<QTabWidget>(form, "tcTabs")->tabText(1)), "Zwei");
  EXPECT_EQ(Text(Find<QSpinBox>(form, "spnValue")->toolTip()), "Anzahl");
  EXPECT_EQ(Text(Find<QToolButton>(form, "sbTool")->text()), "Werkzeug");
  EXPECT_EQ(Text(Find<QLabel>(form, "lblPanel")->text()), "Tafel");
  EXPECT_EQ(Text(Find<QLabel>(form, "lblHidden")->text()), "Hidden");  // unnamed panel
  EXPECT_EQ(Text(Find<QCheckBox>(form, "ckbxA")->text()), "Check");    // no key: unchanged
  EXPECT_EQ(Text(Find<QCheckBox>(form, "ckbxA")->toolTip()), "Prüfen");
  EXPECT_EQ(Text(Find<QRadioButton>(form, "rbB")->text()), "Funk");
  EXPECT_EQ(Text(Find<QListWidget>(form, "lbItems")->toolTip()), "Liste");
  EXPECT_EQ(Text(Find<QLabel>(form, "lblValue")->text()), "42");  // shows a value, not a word
  // Updates are switched back on after the switch.
  EXPECT_TRUE(form.updatesEnabled());

  // Applying again keeps menu texts stable; a missing file does nothing at all.
  t->SwitchLanguage(&form, de, false);
  EXPECT_EQ(Text(form.Action("miOpen")->text()), "Öffnen         ");
  EXPECT_EQ(switched.size(), 1);
  t->SwitchLanguage(&form, Root() + QStringLiteral("Missing.lang"), true);
  EXPECT_EQ(t->LanguageFile(), de);
  EXPECT_EQ(switched.size(), 1);
}

// The first form scanned counts as the main window and keeps its own caption despite the default
// file's Form.Caption. Other windows take the caption from the file, and "FormCaption" without the
// dot is read as well.
TEST_F(TranslatorTest, CaptionsOfMainAndOtherWindows) {
  LanguageTestEnv::WriteFile(DefaultFile(), "[TFixtureForm]\nForm.Caption=From file\n");
  const QString older = Root() + QStringLiteral("Older.lang");
  LanguageTestEnv::WriteFile(older, "[TFixtureForm]\nFormCaption=Older spelling\n");
  TFixtureForm main, dialog;
  auto t = env.Make();
  t->ScanAndSaveFormComponentsText02(&main, nullptr);
  EXPECT_EQ(Text(main.windowTitle()), "Fixture  ");  // the main window keeps its caption
  t->SwitchLanguage(&dialog, older, false);
  EXPECT_EQ(Text(dialog.windowTitle()), "Older spelling");
  t->SwitchLanguage(&dialog, DefaultFile(), false);
  EXPECT_EQ(Text(dialog.windowTitle()), "From file");
}

// In each case the settings file is removed first, and a case with a stored language writes it
// back. A stored file that exists is shown. After an update, or when the stored file is gone, the
// default file is shown and remembered. The program is registered in every case.
TEST_F(TranslatorTest, StartUpLanguageSettingsAndRelease) {
  const QString de = Root() + QStringLiteral("German.lang");
  LanguageTestEnv::WriteFile(DefaultFile(), "[TFixtureForm]\nlblName=Start\n");
  LanguageTestEnv::WriteFile(de, "[TFixtureForm]\nlblName=Anfang\n");
  struct Case {
    const char* name;
    QByteArray lastLang;  // empty: no settings file
    bool newer;
    const char* shown;
    QString remembered;
  };
  const Case cases[] = {
      {"first start", {}, false, "Start", DefaultFile()},
      {"the stored language", de.toUtf8(), false, "Anfang", de},
      {"after an update English", de.toUtf8(), true, "Start", DefaultFile()},
      {"a stored file that is gone", (Root() + QStringLiteral("Gone.lang")).toUtf8(), false, "Start",
       DefaultFile()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(env.Settings());
    if (!c.lastLang.isEmpty())
      LanguageTestEnv::WriteFile(
          env.Settings(), "[TMainForm]\nFExecutionCount=3\n\n[TMscLanguageTranslater]\nFLastLangFile=" +
                              c.lastLang + "\nFLastUnitFilePath=/db/\n");
    env.newer = c.newer;
    env.registered.clear();
    TFixtureForm form;
    auto t = env.Make();
    t->ScanAndSaveFormComponentsText02(&form, nullptr);
    EXPECT_EQ(Text(Find<QLabel>(form, "lblName")->text()), c.shown);
    EXPECT_EQ(t->LanguageFile(), c.remembered);

    // The window writes its own section first; the translator's release keeps it.
    TIniFile window = LanguageTestEnv::Ini(env.Settings());
    window.WriteInteger("TMainForm", "FExecutionCount", 4);
    ASSERT_TRUE(window.UpdateFile());
    t->Free();
    const TIniFile saved = LanguageTestEnv::Ini(env.Settings());
    EXPECT_EQ(saved.ReadInteger("TMainForm", "FExecutionCount", 0), 4);
    EXPECT_EQ(saved.ReadString("TMscLanguageTranslater", "FLastLangFile", ""), c.remembered.toStdString());
    EXPECT_EQ(saved.ReadString("TMscLanguageTranslater", "FLastUnitFilePath", ""),
              c.lastLang.isEmpty() ? env.AppDir().toStdString() : "/db/");
    EXPECT_EQ(env.registered, QStringList{env.Exe()});
  }
}

// The list shows display names: "English" for the default file and the other files' base names.
// Choosing an entry switches the window and shows a one-second toast. -1 is OK without a choice
// and changes nothing, yet the next list takes its caption from the active language's file.
TEST_F(TranslatorTest, LanguageListSwitchesAndToasts) {
  LanguageTestEnv::WriteFile(DefaultFile(), "[TFixtureForm]\nlblName=Start\n");
  LanguageTestEnv::WriteFile(
      Root() + QStringLiteral("German.lang"),
      "[TFixtureForm]\nlblName=Anfang\n[TMscLanguageTranslater]\nSelectLanguage=Sprache wählen.\n");
  LanguageTestEnv::WriteFile(Root() + QStringLiteral("Traditional Chinese.lang"),
                             "[TFixtureForm]\nlblName=開始\n");
  TFixtureForm form;
  auto t = env.Make();
  t->ScanAndSaveFormComponentsText02(&form, nullptr);

  env.listChoice = 2;
  t->SelectLanguage(&form);
  EXPECT_EQ(env.listItems, QStringList({"English", "German", "Traditional Chinese"}));
  EXPECT_EQ(env.listCaptions, QStringList{"Select Language."});
  EXPECT_EQ(Text(Find<QLabel>(form, "lblName")->text()), "開始");
  EXPECT_EQ(env.toasts, QStringList{"Language: \"Traditional Chinese\""});
  EXPECT_EQ(env.toastMs, 1000u);

  env.listChoice = 1;
  t->SelectLanguage(&form);
  EXPECT_EQ(Text(Find<QLabel>(form, "lblName")->text()), "Anfang");
  env.listChoice = -1;  // OK without a choice
  t->SelectLanguage(&form);
  EXPECT_EQ(env.listCaptions.last(), QStringLiteral("Sprache wählen."));  // the list's caption follows
  EXPECT_EQ(env.toasts.size(), 2);
  EXPECT_EQ(t->LanguageFile(), Root() + QStringLiteral("German.lang"));

  // Developer mode adds five entries; the separator does nothing, "Get Current Language" answers.
  env.developer = true;
  env.listChoice = 3;
  t->SelectLanguage(&form);
  EXPECT_EQ(env.listItems.size(), 8);
  EXPECT_EQ(env.listItems.mid(3), TMscLanguageTranslater::DeveloperListEntries());
  EXPECT_TRUE(env.messages.isEmpty());
  EXPECT_EQ(env.toasts.size(), 2);
  env.listChoice = 6;
  t->SelectLanguage(&form);
  EXPECT_EQ(env.messages, QStringList{TMscLanguageTranslater::GetSystemCodePage()});
}

// Each menu item is named from its text without spaces and dots, plus "_" and a running number,
// and its Tag is its position. Separators are named MolLanguage followed by their position. A
// language item switches without a toast, and the "Get Current Language" item shows one message.
TEST_F(TranslatorTest, MenuItemsPerLanguageAndTheirClicks) {
  LanguageTestEnv::WriteFile(DefaultFile(), "[TFixtureForm]\nlblName=Start\n");
  LanguageTestEnv::WriteFile(Root() + QStringLiteral("Traditional Chinese.lang"),
                             "[TFixtureForm]\nlblName=開始\n");
  TFixtureForm form;
  auto* host = new QMenu(&form);
  env.developer = true;
  auto t = env.Make();
  t->ScanAndSaveFormComponentsText00(&form, host);
  QStringList names, texts;
  QList<int> tags;
  for (QAction* a : host->actions()) {
    names << a->objectName();
    // TrimRightSpaces strips the padding the start-up switch added, so only the base texts are
    // compared.
    texts << TrimRightSpaces(a->text());  // the start-up switch gave them their nine spaces
    tags << a->property("Tag").toInt();
  }
  EXPECT_EQ(names, QStringList({"EnglishDefault_0", "TraditionalChineselang_1", "MolLanguage2_2",
                                "UpdateLang_3", "TranslateLang_4", "MolLanguage5_5", "GetSystemPageCode_6",
                                "DeleteEnglishDefault_7"}));
  EXPECT_EQ(texts,
            QStringList({"English", "Traditional Chinese", "-", "Update Language", "Translate Language", "-",
                         "Get Current Language", "Delete Default English Language File"}));
  EXPECT_EQ(tags, QList<int>({0, 1, 2, 3, 4, 5, 6, 7}));

  host->actions().at(1)->trigger();
  EXPECT_EQ(Text(Find<QLabel>(form, "lblName")->text()), "開始");
  EXPECT_TRUE(env.toasts.isEmpty());
  host->actions().at(6)->trigger();
  EXPECT_EQ(env.messages.size(), 1);

  // Menus built again keep their names unique; a plain item becomes a sub-menu.
  QAction item(QStringLiteral("Language"), &form);
  env.developer = false;
  t->AddLanguageMenuItem_TMenuItem(&item);
  ASSERT_NE(item.menu(), nullptr);
  EXPECT_EQ(item.menu()->actions().at(0)->objectName(), QStringLiteral("EnglishDefault_8"));
}

#include "LanguageTranslaterTest.moc"
