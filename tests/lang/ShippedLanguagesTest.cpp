// The language files the program ships (copied beside the executables at build time): the default
// file is what the capture of the real main window writes, every translation has exactly its keys,
// and the main window switches to one from its language button, keeps it at the next start and
// starts in English after an update.
//
// QX_WRITE_ENGLISH_DEFAULT=<path> writes the fresh capture there (to refresh languages/); with
// QX_LANG_SCREENSHOT=<path> the window in Japanese is saved as a picture (run it under xvfb-run with
// QT_QPA_PLATFORM=xcb to see it as on a desktop).
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>

#include "FakeCamera.h"
#include "FindChild.h"
#include "LanguageTestEnv.h"
#include "app/AlarmSound.h"
#include "app/MainForm.h"
#include "camera/QxCameraManager.h"
#include "ui/ColorSelectForm.h"
#include "ui/FmxListBoxForm.h"

namespace {

using Section = std::vector<std::pair<std::string, std::string>>;
using Sections = std::vector<std::pair<std::string, Section>>;

Sections ReadAll(const QString& path) {
  const TIniFile ini = LanguageTestEnv::Ini(path);
  Sections out;
  for (const std::string& s : ini.ReadSections()) {
    Section entries;
    for (const std::string& k : ini.ReadSection(s))
      entries.emplace_back(k, ini.ReadString(s, k, ""));
    out.emplace_back(s, std::move(entries));
  }
  return out;
}

QString ShippedRoot() {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/Languages/");
}

QStringList ShippedTranslations() {
  QStringList files = QDir(ShippedRoot()).entryList({QStringLiteral("*.lang")}, QDir::Files, QDir::Name);
  for (QString& f : files)
    f = ShippedRoot() + f;
  return files;
}

template <class Pred>
bool PumpUntil(Pred done, int boundMs = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

class ShippedLanguagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager.ResponsiveWait = [](uint32_t) {};
  }

  // The real main window around a fake camera, with its own translator and settings.
  std::unique_ptr<TMainForm> MakeWindow(TMscLanguageTranslater& translator) {
    TMainFormSetup s;
    s.CameraComponent = std::make_unique<TFakeCamera>();
    s.CameraManager = &manager;
    s.Translator = &translator;
    s.SettingsFile = env.Settings();
    s.ExecutablePath = env.Exe();
    s.Toast = [](const QString&, uint32_t) {};
    s.ListDialog = [](const QString&, const QStringList&, TSetIntegerProc) { return -1; };
    s.ColorDialog = [](const QString&, TAlphaColor&, TGetColorProc) { return false; };
    s.ConfigureAlarmSound = [this](TAlarmSound& sound) {
      sound.SetDocumentsFolder(env.dir.filePath(QStringLiteral("docs")));
      sound.SetListDialog(
          [](const QString&, const QStringList&, TSetIntegerProc, bool, TSetIntegerProc) { return -1; });
    };
    s.SidePanelAnimationMs = 20;
    s.LogStream = nullptr;
    return std::make_unique<TMainForm>(std::move(s));
  }

  void CopyShippedFiles() {
    QDir().mkpath(env.InstalledRoot());
    for (const QString& name : QDir(ShippedRoot()).entryList(QDir::Files))
      ASSERT_TRUE(QFile::copy(ShippedRoot() + name, env.InstalledRoot() + name));
  }

  // Every text and hint of the window's section of `file` is what the window shows.
  void ExpectWindowShows(TMainForm& form, const QString& file) {
    const TIniFile ini = LanguageTestEnv::Ini(file);
    int checked = 0;
    for (const std::string& key : ini.ReadSection("TMainForm")) {
      SCOPED_TRACE(key);
      const QString value = QString::fromStdString(ini.ReadString("TMainForm", key, ""));
      const QString k = QString::fromStdString(key);
      auto* tabs = Find<QTabWidget>(form, "tcMain");
      if (k.startsWith(QLatin1String("tcMainTab"))) {
        EXPECT_EQ(tabs->tabText(k.mid(9).toInt()), value);
        ++checked;
      } else if (k.endsWith(QLatin1String("Hint"))) {
        auto* w = form.findChild<QWidget*>(k.chopped(4));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->statusTip(), value);
        EXPECT_EQ(w->toolTip(), value);
        ++checked;
      } else if (auto* b = form.findChild<QAbstractButton*>(k)) {
        EXPECT_EQ(b->text(), value);
        ++checked;
      } else if (auto* l = form.findChild<QLabel*>(k)) {
        EXPECT_EQ(l->text(), value);
        ++checked;
      }
    }
    EXPECT_GT(checked, 30);
  }

  LanguageTestEnv env;
  TQxCameraManager manager;
};

}  // namespace

TEST_F(ShippedLanguagesTest, EnglishDefaultIsTheCaptureOfTheMainWindow) {
  env.developer = true;
  TMscLanguageTranslater translator(env.Environment());
  auto form = MakeWindow(translator);
  const QString captured = env.InstalledRoot() + QStringLiteral("English.Default");
  ASSERT_TRUE(QFileInfo::exists(captured));
  if (const QString out = qEnvironmentVariable("QX_WRITE_ENGLISH_DEFAULT"); !out.isEmpty()) {
    QFile::remove(out);
    ASSERT_TRUE(QFile::copy(captured, out));
  }
  const QString shipped = ShippedRoot() + QStringLiteral("English.Default");
  ASSERT_TRUE(QFileInfo::exists(shipped)) << "no languages beside the test program";
  EXPECT_EQ(ReadAll(shipped), ReadAll(captured)) << "languages/English.Default is not the capture of the "
                                                    "window: refresh it with QX_WRITE_ENGLISH_DEFAULT";
  EXPECT_EQ(translator.LanguageListCaption(), QStringLiteral("Select Language."));
}

TEST_F(ShippedLanguagesTest, EveryTranslationHasExactlyTheDefaultKeys) {
  const Sections english = ReadAll(ShippedRoot() + QStringLiteral("English.Default"));
  ASSERT_FALSE(english.empty());
  const QStringList files = ShippedTranslations();
  for (const char* language : {"German", "French", "Spanish", "Japanese", "Traditional Chinese"})
    EXPECT_TRUE(files.contains(ShippedRoot() + QString::fromLatin1(language) + QStringLiteral(".lang")))
        << language;
  for (const QString& file : files) {
    SCOPED_TRACE(file.toStdString());
    const Sections translated = ReadAll(file);
    ASSERT_EQ(translated.size(), english.size());
    size_t words = 0, differing = 0;
    for (size_t s = 0; s < english.size(); ++s) {
      EXPECT_EQ(translated[s].first, english[s].first);
      ASSERT_EQ(translated[s].second.size(), english[s].second.size()) << english[s].first;
      for (size_t k = 0; k < english[s].second.size(); ++k) {
        const auto& [key, value] = english[s].second[k];
        EXPECT_EQ(translated[s].second[k].first, key);
        // A text stays a text; an empty one (a button with an icon only) stays empty.
        EXPECT_EQ(translated[s].second[k].second.empty(), value.empty()) << key;
        const bool isWord =
            QString::fromStdString(value).contains(QRegularExpression(QStringLiteral("[A-Za-z]{3}")));
        if (isWord && english[s].first != "Application" && key != "Form.Caption") {
          ++words;
          if (translated[s].second[k].second != value) ++differing;
        }
      }
    }
    // Translated, not copied: nearly every word differs from the English (a few, such as "Motion" in
    // French or "Torch" nowhere, may happen to be the same).
    EXPECT_GE(differing * 10, words * 8) << differing << " of " << words;
  }
}

TEST_F(ShippedLanguagesTest, TheColourDialogFollowsTheActiveLanguage) {
  TMscLanguageTranslater translator(env.Environment());
  auto form = MakeWindow(translator);
  for (const QString& file : ShippedTranslations()) {
    SCOPED_TRACE(file.toStdString());
    translator.SwitchLanguage(form.get(), file, true);
    const TIniFile ini = LanguageTestEnv::Ini(file);
    auto expected = [&](const char* key) {
      return QString::fromStdString(ini.ReadString("TColorSelectForm", key, "?"));
    };
    QString update, ok, cancel, hsv, caption;
    bool updateWhole = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<TColorSelectForm*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      QCheckBox* box = dialog->TColorSelectFmxFrame1->ckbxDoUpdate;
      update = box->text();
      updateWhole = box->width() >= box->sizeHint().width();  // not cut off by a longer word
      ok = dialog->btnOk->text();
      cancel = dialog->Button2->text();
      hsv = dialog->TColorSelectFmxFrame1->lblActHSV->text();
      caption = dialog->windowTitle();
      dialog->reject();
    });
    TAlphaColor colour = 0xFFFF0000;
    EXPECT_FALSE(ShowColorSelectDialog(QStringLiteral("Marker"), colour, nullptr));
    EXPECT_EQ(update, expected("ckbxDoUpdate"));
    EXPECT_TRUE(updateWhole);
    EXPECT_EQ(ok, expected("btnOk"));
    EXPECT_EQ(cancel, expected("Button2"));
    // The values and the caller's caption are never replaced by a language file's text.
    EXPECT_EQ(hsv, QStringLiteral("HSV (  0, 255, 255)"));
    EXPECT_EQ(caption, QStringLiteral("Marker"));
  }
}

TEST_F(ShippedLanguagesTest, JapaneseFromTheLanguageButtonStaysAndAnUpdateStartsInEnglish) {
  CopyShippedFiles();
  const QString japanese = env.InstalledRoot() + QStringLiteral("Japanese.lang");
  TLanguageEnvironment e = env.Environment();
  e.ListDialog = nullptr;  // the real list dialog, driven below like a user would
  auto translator = std::make_unique<TMscLanguageTranslater>(e);
  auto form = MakeWindow(*translator);
  form->resize(900, 640);
  form->show();
  Find<QToolButton>(*form, "sbLoRight")->click();  // the side panel opens
  ASSERT_TRUE(PumpUntil([&] { return !form->SidePanelAnimating(); }));

  QStringList shownItems;
  QString shownCaption;
  QTimer picker;
  QObject::connect(&picker, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<TFmxListBoxForm*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    shownCaption = dialog->lblCaption->text();
    for (int row = 0; row < dialog->ListBox1->count(); ++row)
      shownItems << dialog->ListBox1->item(row)->text();
    const auto found = dialog->ListBox1->findItems(QStringLiteral("Japanese"), Qt::MatchExactly);
    if (!found.isEmpty()) dialog->ListBox1->setCurrentItem(found.first());
    dialog->btnOk->click();
  });
  picker.start(20);
  Find<QToolButton>(*form, "sbLanguage")->click();
  picker.stop();

  EXPECT_EQ(shownItems,
            QStringList({"English", "French", "German", "Japanese", "Spanish", "Traditional Chinese"}));
  EXPECT_EQ(shownCaption, QStringLiteral("Select Language."));
  EXPECT_EQ(env.toasts, QStringList{QStringLiteral("Language: \"Japanese\"")});
  ExpectWindowShows(*form, japanese);
  // The hint of a control reaches the status bar in Japanese.
  QStatusTipEvent tip(Find<QToolButton>(*form, "sbLanguage")->statusTip());
  QCoreApplication::sendEvent(Find<QToolButton>(*form, "sbLanguage"), &tip);
  EXPECT_EQ(
      Find<QLabel>(*form, "lblInfo3")->text(),
      QString::fromStdString(LanguageTestEnv::Ini(japanese).ReadString("TMainForm", "sbLanguageHint", "")));
  // The list's own buttons and caption follow the language the next time it opens.
  QString cancelText;
  shownCaption.clear();
  QObject::disconnect(&picker, nullptr, nullptr, nullptr);
  QObject::connect(&picker, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<TFmxListBoxForm*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    shownCaption = dialog->lblCaption->text();
    cancelText = dialog->btnCancel->text();
    dialog->btnCancel->click();
  });
  picker.start(20);
  Find<QToolButton>(*form, "sbLanguage")->click();
  picker.stop();
  const TIniFile ja = LanguageTestEnv::Ini(japanese);
  EXPECT_EQ(cancelText.toStdString(), ja.ReadString("TFmxListBoxForm", "btnCancel", "?"));
  EXPECT_EQ(shownCaption.toStdString(), ja.ReadString("TMscLanguageTranslater", "SelectLanguage", "?"));
  if (const QString shot = qEnvironmentVariable("QX_LANG_SCREENSHOT"); !shot.isEmpty()) {
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->grab().save(shot));
    // And the settings tab, which holds most of the texts.
    auto* tabs = Find<QTabWidget>(*form, "tcMain");
    const int misc = tabs->currentIndex();
    tabs->setCurrentIndex(0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->grab().save(QFileInfo(shot).path() + QStringLiteral("/settings-") +
                                  QFileInfo(shot).fileName()));
    tabs->setCurrentIndex(misc);
  }
  form->close();
  form.reset();
  translator.reset();

  // The next start is still Japanese.
  translator = std::make_unique<TMscLanguageTranslater>(e);
  form = MakeWindow(*translator);
  EXPECT_EQ(translator->LanguageFile(), japanese);
  ExpectWindowShows(*form, japanese);
  form->close();
  form.reset();
  translator.reset();

  // A start of a newer version is English.
  env.newer = true;
  translator = std::make_unique<TMscLanguageTranslater>(env.Environment());
  form = MakeWindow(*translator);
  ExpectWindowShows(*form, env.InstalledRoot() + QStringLiteral("English.Default"));
  EXPECT_EQ(translator->LanguageFile(), env.InstalledRoot() + QStringLiteral("English.Default"));
}
