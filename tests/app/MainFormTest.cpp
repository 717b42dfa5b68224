// The main window on the offscreen platform, built around a recording fake camera (or the demo
// scene), a private camera manager, a settings file in a temporary folder and recording dialogs:
// start-up order and defaults, the settings file, the back key, hints, arming, the frame binding,
// the side panel and edit modes, and closing while frames flow.
#include "TestTranslator.h"
#include "WaitUntil.h"
#include "app/MainForm.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMediaPlayer>
#include <QProgressBar>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "FakeCamera.h"
#include "FindChild.h"
#include "MisbehavingHttpServer.h"
#include "app/AlarmSound.h"
#include "app/ProgramOptions.h"
#include "camera/DemoCamera.h"
#include "camera/QxCameraManager.h"
#include "lang/LanguageTranslater.h"
#include "platform/IniFile.h"

namespace {

using Steps = std::vector<std::string>;

// Reads the whole pipeline settings, changes one tolerance and writes them all back, so the other
// channels and options keep their values. `channel` must be 0, 1 or 2, because it indexes the
// three-entry tolerance array without a check.
void SetDiffTolerance(TMainForm& form, int channel, uint8_t value) {
  TPipelineSettings settings = form.Pipeline().Settings();
  settings.DiffRGBTol[static_cast<size_t>(channel)] = value;
  form.Pipeline().SetSettings(settings);
}

// True when `step` is anywhere in the life log; the order of the steps plays no part here.
bool Contains(const Steps& log, const std::string& step) {
  return std::find(log.begin(), log.end(), step) != log.end();
}

std::string Text(const QString& s) {
  return s.toStdString();
}

class MainFormTest : public ::testing::Test {
 protected:
  // Each test gets its own temporary folder and settings path. A failed folder stops the test
  // before any window is built.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    settingsFile = dir.filePath(QStringLiteral("QxVovoriRerur.ini"));
    // Collects the manager's notices apart from the window's own toasts, so the tests can tell the
    // two apart.
    QObject::connect(&manager, &TQxCameraManager::notice,
                     [this](const QString& msg) { managerToasts << msg; });
    // A no-op wait, so camera manager calls that would pause return at once and the tests do not
    // sleep.
    manager.ResponsiveWait = [](uint32_t) {};
  }

  // A window around `camera` (a fresh fake when null); the fake stays reachable through `fake`.
  std::unique_ptr<TMainForm> MakeForm(std::unique_ptr<TCameraComponent> camera = nullptr,
                                      bool withoutCamera = false) {
    // `withoutCamera` drops any camera passed in and clears `fake`, so the window starts with no
    // camera and with `sourceError` as its source error.
    if (withoutCamera) {
      camera.reset();
      fake = nullptr;
    } else if (!camera) {
      auto f = std::make_unique<TFakeCamera>();
      fake = f.get();
      camera = std::move(f);
    }
    // Every setup field comes from the fixture members, so a test changes `startSettings`,
    // `demoFallback`, `listChoice` and the rest before calling MakeForm. A second call builds a
    // second window over the same settings file and manager.
    TMainFormSetup s;
    s.Settings = startSettings;
    s.Given = startGiven;
    s.CameraComponent = std::move(camera);
    s.CameraManager = &manager;
    s.Translator = Translator();
    s.DemoFallback = demoFallback;
    // The source error is passed only when there is no camera; with a camera the window gets an
    // empty error.
    s.SourceError = withoutCamera ? sourceError : QString();
    s.SettingsFile = settingsFile;
    s.ExecutablePath = QStringLiteral("/opt/qx/QxVovoriRerur");
    // Each toast is recorded. The expectation fails any toast that asks for a duration other than
    // 1000 ms; the lost-stream test sets its own toast without that check.
    s.Toast = [this](const QString& msg, uint32_t ms) {
      toasts << msg;
      EXPECT_EQ(ms, 1000u);
    };
    // Stands in for the list dialog. With `listChoice` left at kNoOk the callback is never run, as
    // if the user cancelled. Any other value, -1 included, is handed to the callback and also
    // returned.
    s.ListDialog = [this](const QString& caption, const QStringList& items, TSetIntegerProc onOk) {
      dialogCaptions << caption;
      dialogItems = items;
      if (listChoice != kNoOk) onOk(nullptr, listChoice);
      return listChoice;
    };
    // The colour dialog always reports a cancel, so no test changes a colour through it.
    s.ColorDialog = [](const QString&, TAlphaColor&, TGetColorProc) { return false; };
    // Points the alarm sound at a documents folder inside the temporary folder, and gives it a
    // list dialog that always returns -1.
    s.ConfigureAlarmSound = [this](TAlarmSound& sound) {
      sound.SetDocumentsFolder(dir.filePath(QStringLiteral("docs")));
      sound.SetListDialog(
          [](const QString&, const QStringList&, TSetIntegerProc, bool, TSetIntegerProc) { return -1; });
    };
    // A short side-panel animation, so tests that wait for it to finish stay quick.
    s.SidePanelAnimationMs = 20;
    s.LogStream = nullptr;
    return std::make_unique<TMainForm>(std::move(s));
  }

  // Truncates the file and writes `text` as given. The bytes are flushed when `f` goes out of
  // scope at the end of the call, before the next window reads them.
  void WriteSettings(const char* text) {
    QFile f(settingsFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  }

  // A translator of its own over the temporary folder: no test reads or writes the language files,
  // settings or program record of the build folder.
  TMscLanguageTranslater* Translator() {
    // Built once per test on first use, then shared by every window that test makes.
    if (!translator) {
      translator = MakeTestTranslator(dir);
    }
    return translator.get();
  }

  // Opens the settings file as written so far. encodeName turns the path into the local 8-bit form
  // that TIniFile takes as a std::string.
  TIniFile Saved() const { return TIniFile(QFile::encodeName(settingsFile).toStdString()); }

  // A marker outside any list index; -1 cannot serve as "no choice" because the tests use it as a
  // real answer.
  static constexpr int32_t kNoOk = -1000;

  QTemporaryDir dir;
  QString settingsFile;
  TQxCameraManager manager;
  std::unique_ptr<TMscLanguageTranslater> translator;
  TFakeCamera* fake = nullptr;
  QStringList toasts, managerToasts, dialogCaptions, dialogItems;
  // The answer the next list dialog gives; see the dialog lambda in MakeForm.
  int32_t listChoice = kNoOk;
  bool demoFallback = false;
  QString sourceError;
  // What the command line would hand the window; the defaults mean no options were given.
  TMotionAlarmSettings startSettings;
  TExplicitOptions startGiven;
};

}  // namespace

TEST_F(MainFormTest, StartsInOrderWithTheDefaults) {
  auto form = MakeForm();
  // The start-up steps in the exact order the window records them. The settings are loaded only
  // after the alarm state and image processes are set, and the update check comes last.
  const Steps expected = {"CreateObjects",
                          "InitialDefaults",
                          "SelectAlarmSound(1)",
                          "CameraManager.Initial",
                          "SetMotionBmpSize",
                          "InitialCaption",
                          "AnimateSidePanel(collapse)",
                          "AlarmOn(false)",
                          "ImageProcesses(smMotionDiffer)",
                          "LoadSettings",
                          "LoadTuning",
                          "CaptureFormLanguage",
                          "Check_UpdateVersion"};
  EXPECT_EQ(form->LifeLog(), expected);

  // The executable path set in MakeForm gives the caption. CaptionFor on another folder with a
  // ".bin" suffix gives the same caption, so neither the folder nor that suffix shows in it.
  EXPECT_EQ(Text(form->windowTitle()), "QxVovoriRerur ( Linux64 )");
  EXPECT_EQ(Text(TMainForm::CaptionFor("/usr/bin/QxVovoriRerur.bin")), "QxVovoriRerur ( Linux64 )");
  EXPECT_FALSE(form->AlarmOn());
  EXPECT_FALSE(Find<QToolButton>(*form, "sbAlarm")->isChecked());
  // The alarm button's image index is 9 while disarmed; the arming test expects 8 once armed.
  EXPECT_EQ(Find<QToolButton>(*form, "sbAlarm")->property("ImageIndex").toInt(), 9);
  EXPECT_EQ(form->ImageProcesses(), TRgbEditModes{TRgbEditMode::smMotionDiffer});
  EXPECT_TRUE(Find<QCheckBox>(*form, "ckbxMotionDiffer")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>(*form, "ckbxExtractClr")->isChecked());
  EXPECT_TRUE(form->Pipeline().FirstMotionDiffer());
  EXPECT_EQ(form->SidePanelWidth(), TMainForm::kSidePanelClosedWidth);
  EXPECT_FALSE(form->Pipeline().StopRender());
  EXPECT_EQ(form->SoundID(), 1);
  // The window opens on the second tab ("MIsc") and in the free "X" edit mode, with both RGB
  // editing layouts hidden.
  EXPECT_EQ(Find<QTabWidget>(*form, "tcMain")->currentIndex(), 1);
  EXPECT_EQ(form->RgbEditMode(), TRgbEditMode::smNone);
  EXPECT_TRUE(Find<QToolButton>(*form, "sbFreeMode")->isChecked());
  EXPECT_TRUE(Find<QWidget>(*form, "loSetRGB")->isHidden());
  EXPECT_TRUE(Find<QWidget>(*form, "loMotionImgPrc")->isHidden());

  // The camera is on and the motion bitmaps follow its capture size (the fake's default is 320 x 240,
  // the setting nearest to 480 wide): the bar counts to a tenth of the pixels, the threshold halfway.
  EXPECT_TRUE(manager.CameraActive());
  EXPECT_EQ(form->Pipeline().CurMotionBmpSize(), (TMotionSize{320, 240}));
  // 320 x 240 = 76800 pixels. A tenth of that is 7680, the bar and slider maximum, and half of
  // that, 3840, is the starting threshold.
  EXPECT_EQ(Find<QProgressBar>(*form, "prgbarDiffer")->maximum(), 7680);
  EXPECT_EQ(Find<QSlider>(*form, "tkbarAlarm")->minimum(), 0);
  EXPECT_EQ(Find<QSlider>(*form, "tkbarAlarm")->maximum(), 7680);
  EXPECT_EQ(Find<QSlider>(*form, "tkbarAlarm")->value(), 3840);
  EXPECT_EQ(form->Pipeline().Threshold(), 3840.0f);

  const TPipelineOptions& o = form->Pipeline().Settings().Options;
  EXPECT_TRUE(o.SetDiffClr && o.FitImage);
  EXPECT_FALSE(o.DirectRender || o.Dilation || o.Erosion || o.RenderDifferOnly);
}

// The window takes the command line's alarm options as headless mode does.
TEST_F(MainFormTest, StartsWithTheCommandLineOptions) {
  // Parses a real command line, as the program would, and feeds the window both the alarm values
  // and the record of which options were given.
  ProgramOptions options;
  QString error, text;
  ASSERT_EQ(ParseProgramOptions({"QxVovoriRerur", "--arm", "--tolerance", "5,6,7", "--threshold", "100",
                                 "--motion-size", "320x240", "--dilation", "--marker", "FF00FF00"},
                                options, error, text),
            ParseResult::Ok)
      << error.toStdString();
  startSettings = options.alarm;
  startGiven = options.given;
  auto camera = std::make_unique<TFakeCamera>();
  // The camera offers 640 x 480, but the motion size given on the command line still decides the
  // bitmap: 320 x 240.
  camera->settings = {{640, 480, 30}};
  auto form = MakeForm(std::move(camera));
  EXPECT_TRUE(form->AlarmOn());
  EXPECT_TRUE(Find<QToolButton>(*form, "sbAlarm")->isChecked());
  EXPECT_EQ(form->Pipeline().Settings().DiffRGBTol, (std::array<uint8_t, 3>{5, 6, 7}));
  EXPECT_EQ(form->Pipeline().Threshold(), 100.0f);
  EXPECT_EQ(Find<QSlider>(*form, "tkbarAlarm")->value(), 100);
  // The motion bitmap follows the given size, not the camera's 640 x 480.
  EXPECT_EQ(form->Pipeline().CurMotionBmpSize(), (TMotionSize{320, 240}));
  EXPECT_TRUE(Find<QCheckBox>(*form, "ckbxDilation")->isChecked());
  EXPECT_TRUE(form->Pipeline().Settings().Options.Dilation);
  EXPECT_EQ(form->Pipeline().Settings().SetDiffClr, 0xFF00FF00u);
  EXPECT_TRUE(form->ImageProcesses().Has(TRgbEditMode::smMotionDiffer));
  // Opening the motion mode shows the tolerances given.
  Find<QToolButton>(*form, "sbLoRight")->click();
  EXPECT_EQ(Find<QSlider>(*form, "tkbarG")->value(), 6);
}

// The user's tuning is kept in the settings file and comes back at the next start; values out of
// range keep their defaults, and what the command line gives wins for that run.
TEST_F(MainFormTest, TheUsersTuningSurvivesARestart) {
  {
    // The first run changes the tuning and closes; the second run must read it all back from the
    // file.
    auto form = MakeForm();
    Find<QToolButton>(*form, "sbLoRight")->click();  // the motion mode, panel open
    SetDiffTolerance(*form, 0, 11);
    SetDiffTolerance(*form, 2, 33);
    Find<QCheckBox>(*form, "ckbxDilation")->setChecked(true);
    Find<QCheckBox>(*form, "ckbxFitImage")->setChecked(false);
    // Item 1 of the size list is 200 x 132; it is picked directly instead of through the dialog.
    form->OnMotionBmpSizeSelected(nullptr, 1);  // 200 x 132
    Find<QSlider>(*form, "tkbarAlarm")->setValue(1234);
    form->close();
  }
  const TIniFile saved = Saved();
  // Only red and blue were changed, so green keeps its default of 30 in the saved text.
  EXPECT_EQ(saved.ReadString("Detection", "DiffTolerance", ""), "11,30,33");
  // One close writes a count of 1 under the window's own section name.
  EXPECT_EQ(saved.ReadInteger("TMainForm", "FExecutionCount", 0), 1);  // that section as it always was
  {
    auto form = MakeForm();
    EXPECT_EQ(form->Pipeline().Settings().DiffRGBTol, (std::array<uint8_t, 3>{11, 30, 33}));
    EXPECT_TRUE(Find<QCheckBox>(*form, "ckbxDilation")->isChecked());
    EXPECT_TRUE(form->Pipeline().Settings().Options.Dilation);
    EXPECT_FALSE(form->Pipeline().Settings().Options.FitImage);
    EXPECT_EQ(form->Pipeline().CurMotionBmpSize(), (TMotionSize{200, 132}));
    EXPECT_EQ(Find<QSlider>(*form, "tkbarAlarm")->value(), 1234);
    EXPECT_EQ(form->Pipeline().Threshold(), 1234.0f);
    // The panel was left open at close, so it opens again at the next start.
    EXPECT_EQ(form->SidePanelWidth(), TMainForm::kSidePanelOpenWidth);
    form->close();
  }
  // Out of range or not values at all: the defaults, never a crash.
  WriteSettings(
      "[Detection]\nDiffTolerance=300,1,2\nMarkerColor=red\nAlpha=999\nDilation=maybe\nMotionSize=123x45\n"
      "Threshold=99999999\nSidePanelOpen=2\n");
  {
    auto form = MakeForm();
    const TPipelineSettings& p = form->Pipeline().Settings();
    EXPECT_EQ(p.DiffRGBTol, (std::array<uint8_t, 3>{30, 30, 30}));
    EXPECT_EQ(p.SetDiffClr, 0xFFFF0000u);
    EXPECT_EQ(p.AlphaValue, 100);
    EXPECT_FALSE(p.Options.Dilation);
    // 123 x 45 is not one of the list sizes, so the bitmap falls back to the capture size, and the
    // threshold falls back to 3840.
    EXPECT_EQ(form->Pipeline().CurMotionBmpSize(), (TMotionSize{320, 240}));
    EXPECT_EQ(Find<QSlider>(*form, "tkbarAlarm")->value(), 3840);
    EXPECT_EQ(form->SidePanelWidth(), TMainForm::kSidePanelClosedWidth);
    form->close();
  }
  // The command line wins for its run.
  WriteSettings("[Detection]\nDiffTolerance=1,2,3\nThreshold=50\n");
  ProgramOptions options;
  QString error, text;
  ASSERT_EQ(ParseProgramOptions({"QxVovoriRerur", "--tolerance", "9,9,9"}, options, error, text),
            ParseResult::Ok);
  startSettings = options.alarm;
  startGiven = options.given;
  auto form = MakeForm();
  // The given tolerances 9,9,9 replace the saved 1,2,3 for this run; the saved threshold of 50
  // still applies.
  EXPECT_EQ(form->Pipeline().Settings().DiffRGBTol, (std::array<uint8_t, 3>{9, 9, 9}));
  EXPECT_EQ(Find<QSlider>(*form, "tkbarAlarm")->value(), 50);
}

TEST_F(MainFormTest, EveryControlHasItsNameKindTextAndHint) {
  auto form = MakeForm();
  // A null `text` or `hint` means that part of the control is not checked.
  struct Control {
    const char* name;
    const char* kind;
    const char* text;
    const char* hint;
  };
  const Control controls[] = {
      {"loRight0", "QWidget", nullptr, nullptr},
      {"tcMain", "QTabWidget", nullptr, nullptr},
      {"ckbxMotionDiffer", "QCheckBox", "Motion", nullptr},
      {"ckbxExtractClr", "QCheckBox", "Track", nullptr},
      {"sbFreeMode", "QToolButton", "X", nullptr},
      {"sbMotionDiffer", "QToolButton", "Motion", "Motion Detect"},
      {"sbExtractClr", "QToolButton", "Track", "Object Tracking"},
      {"sbMotionBmpSize", "QToolButton", nullptr, "Motion Image Size"},
      {"ckbxDirectRender", "QCheckBox", "Direct Render", nullptr},
      {"ckbxFitImage", "QCheckBox", "Fit", nullptr},
      {"ckbxSelRGB", "QCheckBox", "Lock", nullptr},
      {"lblRgbValue", "QLabel", "0", nullptr},
      {"tkbarR", "QSlider", nullptr, nullptr},
      {"tkbarG", "QSlider", nullptr, nullptr},
      {"tkbarB", "QSlider", nullptr, nullptr},
      {"clrBtnColor", "QToolButton", nullptr, nullptr},
      {"ckbxSetDiffClr", "QCheckBox", "Assign Motion Color", nullptr},
      {"ckbxRenderDifferOnly", "QCheckBox", "Motion Image Only", nullptr},
      {"ckbxDilation", "QCheckBox", "Dilation", nullptr},
      {"ckbxErosion", "QCheckBox", "Erosion", nullptr},
      {"Label4", "QLabel", "Camera", nullptr},
      {"sbCameraOnOff", "QToolButton", nullptr, "Camera On/Off"},
      {"sbCameraSide", "QToolButton", nullptr, "Camera Side"},
      {"sbResolutions", "QToolButton", nullptr, "Camera Resolution"},
      {"sbQuality", "QToolButton", nullptr, "Camera Quality"},
      {"sbTorch", "QToolButton", nullptr, "Torch"},
      {"Label5", "QLabel", "Misc.", nullptr},
      {"sbLanguage", "QToolButton", nullptr, "Language Switch"},
      {"sbAlarmVoice", "QToolButton", nullptr, "Alarm Voices"},
      {"loMain", "QWidget", nullptr, nullptr},
      {"rbMain", "TRenderBoxFmx", nullptr, nullptr},
      {"loTop", "QWidget", nullptr, nullptr},
      {"sbAlarm", "QToolButton", nullptr, nullptr},
      {"prgbarDiffer", "QProgressBar", nullptr, nullptr},
      {"tkbarAlarm", "QSlider", nullptr, nullptr},
      {"sbLoRight", "QToolButton", "<>", "Side Panel"},
      {"sbQuillon", "QToolButton", "<>", "Visit Quillon"},
      {"StatusBar1", "QStatusBar", nullptr, nullptr},
      {"lblInfo1", "QLabel", nullptr, nullptr},
      {"lblInfo2", "QLabel", nullptr, nullptr},
      {"lblInfo3", "QLabel", nullptr, nullptr},
  };
  // Each control must exist under its name and inherit the named class. Its text is compared only
  // when it is a button or a label, and its hint must appear as both the tool tip and the status
  // tip.
  for (const Control& c : controls) {
    SCOPED_TRACE(c.name);
    auto* w = form->findChild<QWidget*>(QString::fromLatin1(c.name));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->inherits(c.kind));
    if (c.text != nullptr) {
      if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        EXPECT_EQ(Text(b->text()), c.text);
      }
      if (auto* l = qobject_cast<QLabel*>(w)) {
        EXPECT_EQ(Text(l->text()), c.text);
      }
    }
    if (c.hint != nullptr) {
      EXPECT_EQ(Text(w->toolTip()), c.hint);
      EXPECT_EQ(Text(w->statusTip()), c.hint);
    }
  }
  // Tab 0 is the settings page and tab 1 the misc page; each title is checked together with the
  // page it shows.
  EXPECT_EQ(Text(Find<QTabWidget>(*form, "tcMain")->tabText(0)), "Settings");
  EXPECT_EQ(Find<QTabWidget>(*form, "tcMain")->widget(0), Find<QWidget>(*form, "tiSettings"));
  EXPECT_EQ(Text(Find<QTabWidget>(*form, "tcMain")->tabText(1)), "MIsc");
  EXPECT_EQ(Find<QTabWidget>(*form, "tcMain")->widget(1), Find<QWidget>(*form, "tiMisc"));
  EXPECT_EQ(Find<QWidget>(*form, "loTop")->height(), 49);
  EXPECT_EQ(Find<QStatusBar>(*form, "StatusBar1")->height(), 32);
  EXPECT_EQ(Find<QToolButton>(*form, "clrBtnColor")->size(), QSize(65, 65));
  for (QSlider* s :
       {Find<QSlider>(*form, "tkbarR"), Find<QSlider>(*form, "tkbarG"), Find<QSlider>(*form, "tkbarB")}) {
    EXPECT_EQ(s->minimum(), 0);
    EXPECT_EQ(s->maximum(), 255);
  }
  // The three mode buttons carry the tags 0, 1 and 2 in the "Tag" property.
  EXPECT_EQ(Find<QToolButton>(*form, "sbFreeMode")->property("Tag").toInt(), 0);
  EXPECT_EQ(Find<QToolButton>(*form, "sbMotionDiffer")->property("Tag").toInt(), 1);
  EXPECT_EQ(Find<QToolButton>(*form, "sbExtractClr")->property("Tag").toInt(), 2);
  EXPECT_TRUE(Find<QToolButton>(*form, "sbAlarm")->isCheckable());
}

TEST_F(MainFormTest, SettingsFileCases) {
  // One row for each state of the settings file at start. `updateCheck` says whether the update
  // check runs, `soundId` is the sound used and saved, and `writtenCount` is the count saved at
  // close.
  struct Case {
    const char* name;
    const char* file;  // null: no settings file at start
    bool updateCheck;
    int32_t soundId;
    int32_t writtenCount;
  };
  // The cases pin the update check: it runs for a count of 0 (no file or no number) and of 5, and
  // not for 2, 3, 4 or the largest int32. Sound 9 is brought down to 6, and -3 is brought up to 0.
  const Case cases[] = {
      {"first start", nullptr, true, 1, 1},
      {"fourth close", "[TMainForm]\nFExecutionCount=4\nFSoundID=1\n", false, 1, 5},
      {"fifth close", "[TMainForm]\nFExecutionCount=5\n", true, 1, 6},
      {"sound out of range", "[TMainForm]\nFExecutionCount=2\nFSoundID=9\n", false, 6, 3},
      {"negative sound", "[TMainForm]\nFExecutionCount=3\nFSoundID=-3\n", false, 0, 4},
      {"not numbers", "[TMainForm]\nFExecutionCount=many\nFSoundID=loud\n", true, 1, 1},
      {"largest count", "[TMainForm]\nFExecutionCount=2147483647\n", false, 1, 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a file of its own; without this, the file written by the previous
    // case would carry over.
    QFile::remove(settingsFile);
    if (c.file != nullptr) WriteSettings(c.file);
    auto form = MakeForm();
    EXPECT_EQ(Contains(form->LifeLog(), "Check_UpdateVersion"), c.updateCheck);
    EXPECT_EQ(form->SoundID(), c.soundId);
    // The file is only written at the end.
    if (c.file == nullptr) {
      EXPECT_FALSE(QFile::exists(settingsFile));
    }
    form->close();
    // After close, FormDestroyed must be true and the file must hold the saved values.
    EXPECT_TRUE(form->FormDestroyed());
    const TIniFile ini = Saved();
    EXPECT_EQ(ini.ReadInteger("TMainForm", "FExecutionCount", -100), c.writtenCount);
    EXPECT_EQ(ini.ReadInteger("TMainForm", "FSoundID", -100), c.soundId);
  }
}

// A save killed midway leaves "QxVovoriRerur.ini.tmp<PID>_<N>" behind; the next start removes
// those of processes that are gone, and no other file.
TEST_F(MainFormTest, StartRemovesTheTemporariesOfKilledSaves) {
  WriteSettings("[TMainForm]\nFExecutionCount=2\n");
  // The largest int32 is used as a process ID on the assumption that no live process has it, so
  // this file counts as left by a killed save.
  const QString dead =
      dir.filePath(QStringLiteral("QxVovoriRerur.ini.tmp%1_3").arg(std::numeric_limits<int32_t>::max()));
  // A temporary that carries this test's own process ID belongs to a live process and must be left
  // alone.
  const QString alive =
      dir.filePath(QStringLiteral("QxVovoriRerur.ini.tmp%1_0").arg(QCoreApplication::applicationPid()));
  for (const QString& path : {dead, alive}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A truncated body, as a killed save would leave; neither file may be read in place of the
    // real settings.
    f.write("[TMainForm]\nFExecution");
  }
  auto form = MakeForm();
  EXPECT_FALSE(QFile::exists(dead));
  EXPECT_TRUE(QFile::exists(alive));
  // The count comes from the real file (2), not from the temporaries.
  EXPECT_EQ(form->ExecutionCount(), 2);
  form->close();
  EXPECT_EQ(Saved().ReadInteger("TMainForm", "FExecutionCount", -1), 3);
}

// Two windows read a count of 4. Each close must read the file again before adding one, or the
// second close would also write 5.
TEST_F(MainFormTest, ClosingCountsOnFromTheFileWhenAnotherCopyClosedMeanwhile) {
  WriteSettings("[TMainForm]\nFExecutionCount=4\n");
  auto first = MakeForm();
  auto second = MakeForm();
  EXPECT_EQ(first->ExecutionCount(), 4);
  second->close();
  EXPECT_EQ(Saved().ReadInteger("TMainForm", "FExecutionCount", -1), 5);
  first->close();
  // The value held by the running window is not updated by the re-read at close.
  EXPECT_EQ(first->ExecutionCount(), 4);  // the in-run value stays as read
  EXPECT_EQ(Saved().ReadInteger("TMainForm", "FExecutionCount", -1), 6);
}

TEST_F(MainFormTest, SavingKeepsOtherSectionsAndKeysAndRunsOnce) {
  // A comment line, a section of another class and an extra key in the window's own section. All
  // of them must still be in the file after the save.
  WriteSettings(
      "; kept\n[TMscLanguageTranslater]\nFLastLangFile=Deutsch.lang\n\n[TMainForm]\nFSoundID=3\nMine=7\n"
      "FExecutionCount=11\n");
  auto form = MakeForm();
  form->close();
  form.reset();  // the destructor does not write a second time
  const TIniFile ini = Saved();
  EXPECT_EQ(ini.ReadString("TMscLanguageTranslater", "FLastLangFile", ""), "Deutsch.lang");
  EXPECT_EQ(ini.ReadInteger("TMainForm", "Mine", 0), 7);
  EXPECT_EQ(ini.ReadInteger("TMainForm", "FExecutionCount", 0), 12);
  EXPECT_EQ(ini.ReadInteger("TMainForm", "FSoundID", 0), 3);
  // rfind at position 0 checks that the saved text still starts with the comment line and the
  // foreign section, in their old order.
  EXPECT_EQ(ini.GetText().rfind("; kept\n[TMscLanguageTranslater]\n", 0), 0u);
}

TEST_F(MainFormTest, ReleaseOrderAndAnUnwritableSettingsFile) {
  // A folder that cannot exist (its parent is a file), whatever the user's rights.
  QFile blocker(dir.filePath(QStringLiteral("plainfile")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  settingsFile = dir.filePath(QStringLiteral("plainfile/QxVovoriRerur.ini"));
  auto form = MakeForm();
  const size_t started = form->LifeLog().size();
  form->close();
  // Only the steps logged after start-up: they begin with the save and end with the sound stopped.
  const Steps release(form->LifeLog().begin() + static_cast<std::ptrdiff_t>(started), form->LifeLog().end());
  const Steps expected = {"SaveSettings", "FreeObjects", "CameraManager.Finalize", "StopAlarmSound"};
  EXPECT_EQ(release, expected);
  // After close the manager holds no camera, the fake is stopped, the alarm sound is gone and the
  // motion bitmaps are empty.
  EXPECT_EQ(manager.CameraComponent(), nullptr);
  EXPECT_FALSE(fake->Active());
  EXPECT_EQ(form->AlarmSound(), nullptr);
  EXPECT_TRUE(form->Pipeline().MotionDetectBmp1().IsEmpty());
  // The failed save is reported once in the status notices, and the notice label shows that same
  // text.
  const QStringList notices = form->StatusNotices().filter(QStringLiteral("Cannot write the settings file"));
  EXPECT_EQ(notices.size(), 1);
  EXPECT_EQ(Find<QLabel>(*form, "lblNotice")->text(), notices.value(0));
}

TEST_F(MainFormTest, BackKeyStepsOneTabLeft) {
  auto form = MakeForm();
  ASSERT_EQ(Find<QTabWidget>(*form, "tcMain")->currentIndex(), 1);
  QKeyEvent back(QEvent::KeyRelease, Qt::Key_Back, Qt::NoModifier);
  // On tab 1, the back key moves to tab 0 and the event is accepted.
  QCoreApplication::sendEvent(form.get(), &back);
  EXPECT_EQ(Find<QTabWidget>(*form, "tcMain")->currentIndex(), 0);
  EXPECT_TRUE(back.isAccepted());

  QKeyEvent again(QEvent::KeyRelease, Qt::Key_Back, Qt::NoModifier);
  // On tab 0 there is no tab further left, so the tab stays and the event is not accepted.
  QCoreApplication::sendEvent(form.get(), &again);
  EXPECT_EQ(Find<QTabWidget>(*form, "tcMain")->currentIndex(), 0);
  EXPECT_FALSE(again.isAccepted());

  Find<QTabWidget>(*form, "tcMain")->setCurrentIndex(1);
  // Any key other than back leaves the tab as it is.
  QKeyEvent other(QEvent::KeyRelease, Qt::Key_Left, Qt::NoModifier);
  QCoreApplication::sendEvent(form.get(), &other);
  EXPECT_EQ(Find<QTabWidget>(*form, "tcMain")->currentIndex(), 1);
}

TEST_F(MainFormTest, HintsShowTheirLongPartInLblInfo3) {
  auto form = MakeForm();
  // The hint is split at the first "|" only: the long part keeps any later "|", and the short part
  // is what comes before the split.
  EXPECT_EQ(Text(TMainForm::LongHint("Cam|Switch the camera")), "Switch the camera");
  EXPECT_EQ(Text(TMainForm::LongHint("a|b|c")), "b|c");
  EXPECT_EQ(Text(TMainForm::ShortHint("Cam|Switch the camera")), "Cam");

  // Pointing at a control sends its status tip up to the window.
  QEvent enter(QEvent::Enter);
  // An Enter event sent to a control copies its status tip into lblInfo3; with no "|" in the tip,
  // the whole text is shown.
  QCoreApplication::sendEvent(Find<QToolButton>(*form, "sbLoRight"), &enter);
  EXPECT_EQ(Text(Find<QLabel>(*form, "lblInfo3")->text()), "Side Panel");
  // Every control with a hint, in the side panel and the top bar, reaches the status bar with it;
  // leaving the control clears it again.
  const std::pair<const char*, const char*> hinted[] = {
      {"sbMotionDiffer", "Motion Detect"},      {"sbExtractClr", "Object Tracking"},
      {"sbMotionBmpSize", "Motion Image Size"}, {"sbCameraOnOff", "Camera On/Off"},
      {"sbCameraSide", "Camera Side"},          {"sbResolutions", "Camera Resolution"},
      {"sbQuality", "Camera Quality"},          {"sbTorch", "Torch"},
      {"sbLanguage", "Language Switch"},        {"sbAlarmVoice", "Alarm Voices"},
      {"sbQuillon", "Visit Quillon"},
  };
  QEvent leave(QEvent::Leave);
  // The same Enter and Leave events are reused for each control: each Enter must show that
  // control's hint, and each Leave must empty the label.
  for (const auto& [name, hint] : hinted) {
    SCOPED_TRACE(name);
    auto* control = Find<QWidget>(*form, name);
    QCoreApplication::sendEvent(control, &enter);
    EXPECT_EQ(Text(Find<QLabel>(*form, "lblInfo3")->text()), hint);
    QCoreApplication::sendEvent(control, &leave);
    EXPECT_EQ(Text(Find<QLabel>(*form, "lblInfo3")->text()), "");
  }

  // With a "|" in the status tip, only the long part after it reaches lblInfo3.
  Find<QToolButton>(*form, "sbTorch")->setStatusTip(QStringLiteral("Torch|Switch the torch of the camera"));
  QCoreApplication::sendEvent(Find<QToolButton>(*form, "sbTorch"), &enter);
  EXPECT_EQ(Text(Find<QLabel>(*form, "lblInfo3")->text()), "Switch the torch of the camera");
  // The statistics labels are never covered by a status message.
  EXPECT_TRUE(Find<QStatusBar>(*form, "StatusBar1")->currentMessage().isEmpty());
}

TEST_F(MainFormTest, AlarmButtonArmsAndDisarms) {
  auto form = MakeForm();
  // Switching detection off and clearing the first-comparison flag first shows that arming itself
  // turns both back on.
  Find<QCheckBox>(*form, "ckbxMotionDiffer")->setChecked(false);
  ASSERT_FALSE(form->ImageProcesses().Has(TRgbEditMode::smMotionDiffer));
  form->Pipeline().SetDifferPixels(0);  // clears the first-comparison flag
  ASSERT_FALSE(form->Pipeline().FirstMotionDiffer());

  Find<QToolButton>(*form, "sbAlarm")->click();
  EXPECT_TRUE(form->AlarmOn());
  EXPECT_TRUE(Find<QToolButton>(*form, "sbAlarm")->isChecked());
  // The armed button shows image index 8; disarmed it shows 9.
  EXPECT_EQ(Find<QToolButton>(*form, "sbAlarm")->property("ImageIndex").toInt(), 8);
  // Arming switches motion detection on, and its first comparison never starts the alarm.
  EXPECT_TRUE(form->ImageProcesses().Has(TRgbEditMode::smMotionDiffer));
  EXPECT_TRUE(Find<QCheckBox>(*form, "ckbxMotionDiffer")->isChecked());
  EXPECT_TRUE(form->Pipeline().FirstMotionDiffer());

  Find<QToolButton>(*form, "sbAlarm")->click();
  EXPECT_FALSE(form->AlarmOn());
  EXPECT_FALSE(Find<QToolButton>(*form, "sbAlarm")->isChecked());
  EXPECT_EQ(Find<QToolButton>(*form, "sbAlarm")->property("ImageIndex").toInt(), 9);
  // Disarming leaves motion detection on; only the alarm itself is switched off.
  EXPECT_TRUE(form->ImageProcesses().Has(TRgbEditMode::smMotionDiffer));
}

TEST_F(MainFormTest, FramesReachThePipelineAndTheControls) {
  auto form = MakeForm();
  // Let the start-up preview clip go through, then rewind, so the player reads as idle.
  ASSERT_TRUE(PumpUntil([&] { return !form->AlarmSound()->FOnRunThread.load(); }));
  form->AlarmSound()->StopAlarmSound();

  fake->sampleColor = 0xFF101010;
  fake->Raise();
  // The first frame only sets the reference picture for motion detection; a later frame is
  // compared with it.
  ASSERT_EQ(form->FramesShown(), 1u);
  Find<QSlider>(*form, "tkbarAlarm")->setValue(100);
  EXPECT_EQ(form->Pipeline().Threshold(), 100.0f);
  // Arming after the threshold is lowered to 100 means the next changed frame can raise the alarm.
  Find<QToolButton>(*form, "sbAlarm")->click();

  fake->sampleColor = 0xFFF0F0F0;  // every pixel changes
  fake->Raise();
  EXPECT_EQ(form->FramesShown(), 2u);
  const uint32_t changed = form->Pipeline().DifferPixels();
  // Every one of the 76800 pixels changes, which is more than the bar's 7680. lblInfo1 must end
  // with " : D" followed by the same count.
  EXPECT_GT(changed, 7680u);
  EXPECT_TRUE(Find<QLabel>(*form, "lblInfo1")->text().endsWith(QStringLiteral(" : D%1").arg(changed)))
      << Text(Find<QLabel>(*form, "lblInfo1")->text());
  EXPECT_TRUE(Find<QLabel>(*form, "lblInfo2")->text().startsWith(QStringLiteral("T:")));
  // More changed pixels than the bar counts fill it exactly to its maximum.
  EXPECT_EQ(Find<QProgressBar>(*form, "prgbarDiffer")->value(),
            Find<QProgressBar>(*form, "prgbarDiffer")->maximum());
  // One changed frame over the threshold while armed gives exactly one alarm request and an
  // "ALARM" notice.
  EXPECT_EQ(form->AlarmRequests(), 1u);
  EXPECT_TRUE(Find<QLabel>(*form, "lblNotice")->text().startsWith(QStringLiteral("ALARM")));

  // A still picture: no change, no request, an empty bar.
  form->AlarmSound()->StopAlarmSound();
  // `sampleColor` is unchanged, so this frame equals the last one: D0, an empty bar, and still one
  // request.
  fake->Raise();
  EXPECT_TRUE(Find<QLabel>(*form, "lblInfo1")->text().endsWith(QStringLiteral(" : D0")));
  EXPECT_EQ(Find<QProgressBar>(*form, "prgbarDiffer")->value(), 0);
  EXPECT_EQ(form->AlarmRequests(), 1u);

  // The option boxes reach the pipeline.
  Find<QCheckBox>(*form, "ckbxDilation")->setChecked(true);
  Find<QCheckBox>(*form, "ckbxRenderDifferOnly")->setChecked(true);
  Find<QCheckBox>(*form, "ckbxSetDiffClr")->setChecked(false);
  EXPECT_TRUE(form->Pipeline().Settings().Options.Dilation);
  EXPECT_TRUE(form->Pipeline().Settings().Options.RenderDifferOnly);
  EXPECT_FALSE(form->Pipeline().Settings().Options.SetDiffClr);

  // Frames are dropped while the pipeline is told to stop rendering.
  form->Pipeline().SetStopRender(true);
  fake->Raise();
  EXPECT_EQ(form->FramesShown(), 3u);
  form->Pipeline().SetStopRender(false);
}

TEST_F(MainFormTest, SidePanelAndEditModes) {
  auto form = MakeForm();
  // The marker box is cleared first, so the check after the panel opens shows that opening the
  // motion mode turns it back on.
  Find<QCheckBox>(*form, "ckbxSetDiffClr")->setChecked(false);
  // Opening the panel while motion detection is on presents the motion edit mode with the marker.
  Find<QToolButton>(*form, "sbLoRight")->click();
  EXPECT_EQ(form->SidePanelWidth(), TMainForm::kSidePanelOpenWidth);
  EXPECT_EQ(form->RgbEditMode(), TRgbEditMode::smMotionDiffer);
  EXPECT_TRUE(Find<QToolButton>(*form, "sbMotionDiffer")->isChecked());
  EXPECT_TRUE(Find<QCheckBox>(*form, "ckbxSetDiffClr")->isChecked());
  EXPECT_FALSE(Find<QWidget>(*form, "loSetRGB")->isHidden());
  EXPECT_FALSE(Find<QWidget>(*form, "loMotionImgPrc")->isHidden());
  // The motion tolerances start at 30. The colour labels show the marker colour in decimal and in
  // hex: red 255 / FF, green 0 / 0.
  EXPECT_EQ(Find<QSlider>(*form, "tkbarR")->value(), 30);
  EXPECT_EQ(Text(Find<QLabel>(*form, "lblRValue")->text()), "R: 255 / FF");
  EXPECT_EQ(Text(Find<QLabel>(*form, "lblGValue")->text()), "G: 0 / 0");

  // With "Lock", one slider sets all three tolerances of the mode.
  Find<QCheckBox>(*form, "ckbxSelRGB")->setChecked(true);
  // With Lock on, moving green to 80 moves red and blue to 80 too, and all three motion tolerances
  // become 80.
  Find<QSlider>(*form, "tkbarG")->setValue(80);
  EXPECT_EQ(Find<QSlider>(*form, "tkbarR")->value(), 80);
  EXPECT_EQ(Find<QSlider>(*form, "tkbarB")->value(), 80);
  EXPECT_EQ(Text(Find<QLabel>(*form, "lblRgbValue")->text()), "80");
  for (uint8_t t : form->Pipeline().Settings().DiffRGBTol)
    EXPECT_EQ(t, 80);

  // Tracking: the tracking colour and its tolerances; with "Lock" all become the red tolerance.
  Find<QToolButton>(*form, "sbExtractClr")->click();
  EXPECT_EQ(form->ImageProcesses(), TRgbEditModes{TRgbEditMode::smExtractColor});
  EXPECT_TRUE(Find<QCheckBox>(*form, "ckbxExtractClr")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>(*form, "ckbxMotionDiffer")->isChecked());
  EXPECT_TRUE(Find<QWidget>(*form, "loMotionImgPrc")->isHidden());
  EXPECT_EQ(Text(Find<QLabel>(*form, "lblRValue")->text()), "R: 197 / C5");
  EXPECT_EQ(Text(Find<QLabel>(*form, "lblGValue")->text()), "G: 139 / 8B");
  EXPECT_EQ(Text(Find<QLabel>(*form, "lblBValue")->text()), "B: 110 / 6E");
  for (uint8_t t : form->Pipeline().Settings().ExtractRGBTol)
    EXPECT_EQ(t, 60);

  // Clicking the picture picks the tracking colour.
  Find<TRenderBoxFmx>(*form, "rbMain")->RenderCanvas()->Clear(0xFF808080);
  emit Find<TRenderBoxFmx>(*form, "rbMain")
      ->mouseDown(Qt::LeftButton, TMouseShift{Qt::NoModifier, Qt::LeftButton}, 2.5f, 1.4f);
  EXPECT_EQ(form->Pipeline().Settings().ExtractColor, 0xFF808080u);
  EXPECT_EQ(Text(Find<QLabel>(*form, "lblRValue")->text()), "R: 128 / 80");
  // A click at a negative x falls outside the canvas and leaves the tracking colour as it was.
  emit Find<TRenderBoxFmx>(*form, "rbMain")
      ->mouseDown(Qt::LeftButton, TMouseShift{}, -5.0f, 1.0f);  // outside: nothing
  EXPECT_EQ(form->Pipeline().Settings().ExtractColor, 0xFF808080u);

  // The "X" mode edits nothing; collapsing the panel in it leaves only the reduced picture.
  Find<QToolButton>(*form, "sbFreeMode")->click();
  Find<QCheckBox>(*form, "ckbxSelRGB")->setChecked(false);
  // In the "X" mode the sliders edit nothing: the tracking blue tolerance stays 60.
  Find<QSlider>(*form, "tkbarB")->setValue(5);
  EXPECT_EQ(form->Pipeline().Settings().ExtractRGBTol[2], 60);
  // Closing the panel in the "X" mode clears every process and unchecks motion detection, while
  // rendering goes on.
  Find<QToolButton>(*form, "sbLoRight")->click();
  EXPECT_EQ(form->SidePanelWidth(), TMainForm::kSidePanelClosedWidth);
  EXPECT_EQ(form->ImageProcesses(), TRgbEditModes{TRgbEditMode::smNone});
  EXPECT_FALSE(Find<QCheckBox>(*form, "ckbxMotionDiffer")->isChecked());
  EXPECT_FALSE(form->Pipeline().StopRender());

  // "Direct Render" empties the processes, and the status bar says that detection is off.
  Find<QCheckBox>(*form, "ckbxMotionDiffer")->setChecked(true);
  // Direct Render empties the processes, and unchecking it does not bring them back; the notice
  // then says detection is off.
  Find<QCheckBox>(*form, "ckbxDirectRender")->setChecked(true);
  EXPECT_TRUE(form->ImageProcesses().Empty());
  EXPECT_FALSE(Find<QCheckBox>(*form, "ckbxMotionDiffer")->isChecked());
  Find<QCheckBox>(*form, "ckbxDirectRender")->setChecked(false);
  EXPECT_TRUE(form->ImageProcesses().Empty());
  EXPECT_TRUE(Find<QLabel>(*form, "lblNotice")->text().startsWith(QStringLiteral("Motion detection is off")))
      << Text(Find<QLabel>(*form, "lblNotice")->text());
}

TEST_F(MainFormTest, AnArmedAlarmKeepsMotionDetectionInEveryEditMode) {
  auto form = MakeForm();
  // Armed before any mode change, so every step below runs while the alarm is on.
  Find<QToolButton>(*form, "sbAlarm")->click();
  ASSERT_TRUE(form->AlarmOn());
  Find<QToolButton>(*form, "sbLoRight")->click();
  // The "X" mode, then closing the panel (which re-applies the mode): detection stays on.
  Find<QToolButton>(*form, "sbFreeMode")->click();
  EXPECT_TRUE(form->ImageProcesses().Has(TRgbEditMode::smMotionDiffer));
  Find<QToolButton>(*form, "sbLoRight")->click();
  // Waits for the close animation, so the width checked is the final closed width.
  ASSERT_TRUE(PumpUntil([&] { return !form->SidePanelAnimating(); }));
  EXPECT_EQ(form->SidePanelWidth(), TMainForm::kSidePanelClosedWidth);
  EXPECT_TRUE(form->ImageProcesses().Has(TRgbEditMode::smMotionDiffer));
  EXPECT_TRUE(Find<QCheckBox>(*form, "ckbxMotionDiffer")->isChecked());
  // Tracking while armed tracks and detects.
  Find<QToolButton>(*form, "sbLoRight")->click();
  Find<QToolButton>(*form, "sbExtractClr")->click();
  // While armed, tracking runs with motion detection added next to it.
  EXPECT_EQ(form->ImageProcesses(),
            (TRgbEditModes{TRgbEditMode::smExtractColor, TRgbEditMode::smMotionDiffer}));
  // Disarmed, the modes are what they were.
  Find<QToolButton>(*form, "sbAlarm")->click();
  // Once disarmed, the "X" mode clears motion detection again.
  Find<QToolButton>(*form, "sbFreeMode")->click();
  EXPECT_EQ(form->ImageProcesses(), TRgbEditModes{TRgbEditMode::smNone});
}

namespace {

// A camera whose frames are grey with, from the second frame on, a 40 x 40 white square: the
// square is what moved.
class TSquareCamera : public TFakeCamera {
 public:
  // Always gives a 320 x 240 BGRA grey frame. `frames++` counts the frames, so frame 0 is plain
  // and each later frame carries white in rows 100 to 139 and columns 140 to 179.
  bool SampleBufferToBitmap(TBitmap& bmp) override {
    bmp.SetPixelFormat(TPixelFormat::BGRA);
    bmp.SetSize(320, 240);
    bmp.Clear(0xFF404040);
    // Post-increment: the test on `frames` uses its old value, so the first frame has no square.
    if (frames++ > 0) {
      for (int y = 100; y < 140; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(bmp.ScanLine(y));
        std::fill(row + 140, row + 180, 0xFFFFFFFFu);
      }
    }
    return true;
  }
  // The number of frames given so far.
  int frames = 0;
};

}  // namespace

TEST_F(MainFormTest, MotionImageOnlyShowsTheMarkerColour) {
  // Runs the same check with and without dilation; each pass builds a new camera and window.
  for (const bool dilation : {false, true}) {
    SCOPED_TRACE(dilation ? "with dilation" : "without dilation");
    auto camera = std::make_unique<TSquareCamera>();
    TSquareCamera* squares = camera.get();
    camera->settings = {{320, 240, 30}};
    auto form = MakeForm(std::move(camera));
    // A visible window of known size, so the grab below has real pixels; the wait lets the side
    // panel settle first.
    form->resize(900, 700);
    form->show();
    ASSERT_TRUE(PumpUntil([&] { return !form->SidePanelAnimating(); }));
    Find<QCheckBox>(*form, "ckbxFitImage")->setChecked(false);  // the motion image 1:1 at a known place
    Find<QCheckBox>(*form, "ckbxRenderDifferOnly")->setChecked(true);
    Find<QCheckBox>(*form, "ckbxDilation")->setChecked(dilation);
    // Two frames: the plain one as reference and the one with the square, so the difference is
    // exactly the square.
    squares->Raise();
    squares->Raise();
    ASSERT_GT(form->Pipeline().DifferPixels(), 0u);
    // Grabs what the render box shows, not the pipeline's bitmaps.
    const QImage shown = Find<TRenderBoxFmx>(*form, "rbMain")->grab().toImage();
    // Where the canvas shows the motion image, find the brightest red: the marked square.
    int red = 0, grey = 0;
    for (int y = 0; y < shown.height(); ++y) {
      for (int x = 0; x < shown.width(); ++x) {
        const QColor c = shown.pixelColor(x, y);
        // Counts pure red pixels, and neutral greys with a level from 1 to 59.
        if (c.red() == 255 && c.green() == 0 && c.blue() == 0) ++red;
        if (c.red() == c.green() && c.green() == c.blue() && c.red() > 0 && c.red() < 60) ++grey;
      }
    }
    // The 40 x 40 square (a little larger with dilation) is red, and nothing is dark grey.
    EXPECT_GE(red, 40 * 40) << "red pixels";
    EXPECT_EQ(grey, 0) << "dark grey pixels";
  }
}

TEST_F(MainFormTest, HasAMinimumSizeThatKeepsThePanelUsable) {
  auto form = MakeForm();
  const QSize min = form->minimumSize();
  EXPECT_GE(min.width(), 600);
  EXPECT_GE(min.height(), 480);
  // Asking for a size below the minimum must still leave the window at least at its minimum size.
  form->resize(300, 200);
  EXPECT_GE(form->width(), min.width());
  EXPECT_GE(form->height(), min.height());
}

TEST_F(MainFormTest, LoadingTolerancesUnderLockGivesAllThreeTheRedValue) {
  auto form = MakeForm();
  Find<QToolButton>(*form, "sbLoRight")->click();
  Find<QToolButton>(*form, "sbExtractClr")->click();
  // The motion tolerances 11, 22 and 33 are set while tracking is shown, so switching to motion
  // mode is what loads them.
  SetDiffTolerance(*form, 0, 11);
  SetDiffTolerance(*form, 1, 22);
  SetDiffTolerance(*form, 2, 33);
  Find<QCheckBox>(*form, "ckbxSelRGB")->setChecked(true);
  // With Lock on, loading the motion mode gives all three sliders red's 11 and writes 11 back into
  // all three tolerances.
  Find<QToolButton>(*form, "sbMotionDiffer")->click();
  EXPECT_EQ(Find<QSlider>(*form, "tkbarR")->value(), 11);
  EXPECT_EQ(Find<QSlider>(*form, "tkbarG")->value(), 11);
  EXPECT_EQ(Find<QSlider>(*form, "tkbarB")->value(), 11);
  for (uint8_t t : form->Pipeline().Settings().DiffRGBTol)
    EXPECT_EQ(t, 11);
}

TEST_F(MainFormTest, MotionBmpSizeList) {
  auto form = MakeForm();
  // Start-up may already have toasted, so the list is cleared and only the toasts from the size
  // dialog are counted.
  toasts.clear();  // the camera's "Start Camera."
  // Item 9 is the largest size, 1400 x 1050; the expected toast shows it cut down to the 320 x 240
  // capture.
  listChoice = 9;  // 1400 x 1050, clamped to the 320 x 240 capture
  Find<QToolButton>(*form, "sbMotionBmpSize")->click();
  ASSERT_EQ(dialogCaptions.size(), 1);
  EXPECT_EQ(Text(dialogCaptions[0]), "Select Motion Detect Bmp Size.");
  ASSERT_EQ(dialogItems.size(), 10);
  EXPECT_EQ(Text(dialogItems[0]), "100 x 64");
  EXPECT_EQ(Text(dialogItems[9]), "1400 x 1050");
  EXPECT_EQ(toasts, QStringList{QStringLiteral("Motion Bmp : 320 x 240")});

  listChoice = 0;
  Find<QToolButton>(*form, "sbMotionBmpSize")->click();
  EXPECT_EQ(Text(toasts.value(1)), "Motion Bmp : 100 x 64");
  EXPECT_EQ(form->Pipeline().MotionDetectBmp1().Width(), 100);
  // 100 x 64 = 6400 pixels: a tenth is 640 for the bar, and half of that, 320, for the threshold
  // slider.
  EXPECT_EQ(Find<QProgressBar>(*form, "prgbarDiffer")->maximum(), 640);
  EXPECT_EQ(Find<QSlider>(*form, "tkbarAlarm")->value(), 320);

  // -1 is not kNoOk, so the dialog lambda does run the callback with -1. The expectations want no
  // new toast and an unchanged size.
  listChoice = -1;  // confirmed without a choice
  Find<QToolButton>(*form, "sbMotionBmpSize")->click();
  EXPECT_EQ(toasts.size(), 2);
  EXPECT_EQ(form->Pipeline().CurMotionBmpSize(), (TMotionSize{100, 64}));
}

TEST_F(MainFormTest, SourceNoticesInTheStatusBar) {
  {
    // The demo fallback is only flagged here: the camera is still the fake, and the status notices
    // must name the demo scene.
    demoFallback = true;
    auto form = MakeForm();
    EXPECT_TRUE(form->StatusNotices().contains(QStringLiteral("No camera found: showing the demo scene")));

    // A source that fails is reported; the window keeps running without a picture.
    fake->errorText = "the stream is gone";
    fake->failed = true;
    fake->Raise();
    // The failure is waited for with PumpUntil rather than checked at once; the notice must then
    // carry the fake's error text, and no frame counts as shown.
    ASSERT_TRUE(PumpUntil([&] {
      return Find<QLabel>(*form, "lblNotice")->text().startsWith(QStringLiteral("The source failed"));
    }));
    EXPECT_EQ(Text(Find<QLabel>(*form, "lblNotice")->text()), "The source failed: the stream is gone");
    EXPECT_EQ(form->FramesShown(), 0u);
    form->close();
    demoFallback = false;
  }
  {
    // A source that cannot be opened: no camera, an empty range, and the window still works.
    sourceError = QStringLiteral("'/nowhere' is not a folder");
    auto form = MakeForm(nullptr, /*withoutCamera=*/true);
    EXPECT_EQ(Text(Find<QLabel>(*form, "lblNotice")->text()),
              "Cannot open the source: '/nowhere' is not a folder");
    EXPECT_EQ(form->Pipeline().CurMotionBmpSize(), (TMotionSize{0, 0}));
    EXPECT_EQ(Find<QSlider>(*form, "tkbarAlarm")->maximum(), 0);
    EXPECT_EQ(Find<QProgressBar>(*form, "prgbarDiffer")->value(), 0);
    Find<QToolButton>(*form, "sbAlarm")->click();
    EXPECT_TRUE(form->AlarmOn());
    Find<QToolButton>(*form, "sbCameraOnOff")->click();  // no camera: nothing to switch
    EXPECT_FALSE(manager.CameraActive());
    form->close();
    // The count reads 2 because the first window in this test also closed normally and saved 1.
    EXPECT_EQ(Saved().ReadInteger("TMainForm", "FExecutionCount", 0), 2);  // both windows closed normally
  }
}

// A stream that goes away: the window says so (status bar and toast), keeps the last picture, and
// when the server is back the picture returns by itself.
TEST_F(MainFormTest, ALostStreamIsSaidAndComesBackByItself) {
  // Skipped where Qt's media player has no backend, since a URL source needs one.
  if (!QMediaPlayer().isAvailable()) GTEST_SKIP() << "Qt has no multimedia backend on this platform";
  TMisbehavingHttpServer server(TMisbehavingHttpServer::TMode::EndlessStream);
  ASSERT_TRUE(server.Start());
  SourceSpec spec;
  spec.kind = SourceSpec::Kind::Url;
  spec.location = server.Url();
  TMainFormSetup s;
  s.Source = spec;
  // Short retry delays and a stall limit of 1500 ms keep detecting the loss and the reconnect
  // within the 20 s waits below.
  s.SourceSettings.retryBaseMs = 40;
  s.SourceSettings.retryCapMs = 400;
  s.SourceSettings.source.stallLimitMs = 1500;
  s.CameraManager = &manager;
  s.Translator = Translator();
  s.SettingsFile = settingsFile;
  s.Toast = [this](const QString& msg, uint32_t) { toasts << msg; };
  s.ConfigureAlarmSound = [this](TAlarmSound& sound) {
    sound.SetDocumentsFolder(dir.filePath(QStringLiteral("docs")));
  };
  s.SidePanelAnimationMs = 20;
  s.LogStream = nullptr;
  TMainForm form(std::move(s));
  ASSERT_TRUE(PumpUntil([&] { return form.FramesShown() >= 3; }, 20000))
      << Text(Find<QLabel>(form, "lblNotice")->text());
  TBitmap* canvas = Find<TRenderBoxFmx>(form, "rbMain")->RenderCanvas();
  ASSERT_NE(canvas, nullptr);
  // A pointer into the middle row of the canvas, read before and after the wait to see whether the
  // picture changed.
  const uint32_t* centre = reinterpret_cast<const uint32_t*>(canvas->ScanLine(canvas->Height() / 2));

  // Stopping the server must give a "Camera lost" notice and toast, and the keeper must report the
  // source as lost.
  server.Stop();
  ASSERT_TRUE(PumpUntil(
      [&] { return Find<QLabel>(form, "lblNotice")->text().startsWith(QStringLiteral("Camera lost")); },
      20000))
      << Text(Find<QLabel>(form, "lblNotice")->text());
  EXPECT_TRUE(toasts.contains(QStringLiteral("Camera lost")));
  EXPECT_TRUE(form.SourceKeeper()->Lost());
  // The last picture stays while the source is away: not blanked, not changed.
  const uint32_t lastPicture = centre[canvas->Width() / 2];
  // The pixel kept must not be opaque black; it is then compared again after half a second of
  // event pumping.
  EXPECT_NE(lastPicture, 0xFF000000u);
  // The condition is never true, so this only pumps events for the full 500 ms.
  PumpUntil([] { return false; }, 500);
  EXPECT_EQ(centre[canvas->Width() / 2], lastPicture);

  // Restarts on the same port so the window's source can reach the same URL again; three new
  // frames must then arrive.
  ASSERT_TRUE(server.Start(server.Port()));
  const uint64_t before = form.FramesShown();
  ASSERT_TRUE(PumpUntil([&] { return form.FramesShown() >= before + 3; }, 20000))
      << Text(Find<QLabel>(form, "lblNotice")->text());
  EXPECT_TRUE(form.StatusNotices().contains(QStringLiteral("Camera is back")));
  EXPECT_TRUE(toasts.contains(QStringLiteral("Camera is back")));
  form.close();
  EXPECT_EQ(manager.CameraComponent(), nullptr);
}

TEST_F(MainFormTest, ClosingWhileFramesFlowNeverHangs) {
  std::mutex m;
  std::condition_variable cv;
  bool finished = false;
  // Aborts the whole test program if the window is still closing after 30 s, so a hang ends the
  // run instead of stalling it. The flag is checked under the mutex, so an early notify is not
  // lost.
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(m);
    if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return finished; })) {
      std::fprintf(stderr, "MainForm watchdog: closing the window while frames flow hung for 30 s\n");
      std::fflush(stderr);
      std::abort();
    }
  });

  {
    auto demo = std::make_unique<TDemoCamera>(7);
    // Unpaced, frames keep arriving while close runs.
    demo->SetPaced(false);  // as fast as the window takes frames
    TDemoCamera* camera = demo.get();
    auto form = MakeForm(std::move(demo));
    form->show();
    // Armed, so the motion path and the alarm run on every frame while the window closes.
    Find<QToolButton>(*form, "sbAlarm")->click();
    EXPECT_TRUE(PumpUntil([&] { return form->FramesShown() >= 100; }, 25000));
    form->close();
    EXPECT_TRUE(form->FormDestroyed());
    EXPECT_EQ(manager.CameraComponent(), nullptr);
    EXPECT_FALSE(camera->Active());
    // After close, processing the events still queued must not show another frame.
    const uint64_t shown = form->FramesShown();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->FramesShown(), shown);
    form.reset();
  }
  // One window opened and closed, so the saved count is 1.
  EXPECT_EQ(Saved().ReadInteger("TMainForm", "FExecutionCount", 0), 1);

  {
    // The flag is set under the lock before notifying, so the watchdog sees it and returns, and
    // join does not wait out the 30 s.
    std::lock_guard<std::mutex> lock(m);
    finished = true;
  }
  cv.notify_all();
  watchdog.join();
}
