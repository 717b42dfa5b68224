// The window's camera buttons: they show the camera manager's lists in the window's list dialog
// (the resolution list with the camera off), pass the choice on, and what the manager confirms
// becomes the window's toast, from the camera's start to its stop when the window closes.
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <optional>

#include "FakeCamera.h"
#include "FindChild.h"
#include "TestTranslator.h"
#include "app/AlarmSound.h"
#include "app/MainForm.h"
#include "camera/QxCameraManager.h"
#include "lang/LanguageTranslater.h"

namespace {

struct TListShown {
  QString caption;
  QStringList items;
  bool cameraActive = false;
};

class MainFormCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    manager.ResponsiveWait = [](uint32_t) {};
    // A translator of its own over the temporary folder, so that nothing of the build folder is
    // read or written.
    translator = MakeTestTranslator(dir);
  }

  void MakeForm(bool withCamera = true) {
    TMainFormSetup s;
    if (withCamera) {
      auto f = std::make_unique<TFakeCamera>();
      f->settings = {{320, 240, 30}, {640, 480, 15}, {1280, 720, 30}};
      fake = f.get();
      s.CameraComponent = std::move(f);
    }
    s.CameraManager = &manager;
    s.Translator = translator.get();
    s.SettingsFile = dir.filePath(QStringLiteral("QxVovoriRerur.ini"));
    s.ExecutablePath = QStringLiteral("/opt/qx/QxVovoriRerur");
    s.Toast = [this](const QString& msg, uint32_t ms) {
      toasts << msg;
      EXPECT_EQ(ms, 1000u);
    };
    s.ListDialog = [this](const QString& caption, const QStringList& items, TSetIntegerProc onOk) {
      lists.push_back({caption, items, fake != nullptr && fake->Active()});
      if (choice) onOk(nullptr, *choice);
      return choice.value_or(-1);
    };
    s.ColorDialog = [](const QString&, TAlphaColor&, TGetColorProc) { return false; };
    s.ConfigureAlarmSound = [this](TAlarmSound& sound) {
      sound.SetDocumentsFolder(dir.filePath(QStringLiteral("docs")));
      sound.SetListDialog(
          [](const QString&, const QStringList&, TSetIntegerProc, bool, TSetIntegerProc) { return -1; });
    };
    s.SidePanelAnimationMs = 20;
    s.LogStream = nullptr;
    form = std::make_unique<TMainForm>(std::move(s));
  }

  void Click(const char* button) {
    QToolButton* b = Find<QToolButton>(*form, button);
    ASSERT_NE(b, nullptr);
    b->click();
  }

  QTemporaryDir dir;
  TQxCameraManager manager;
  std::unique_ptr<TMscLanguageTranslater> translator;
  TFakeCamera* fake = nullptr;
  QStringList toasts;
  std::vector<TListShown> lists;
  std::optional<int32_t> choice;  // none: the list is closed without OK
  // Last, so that it goes first: closing it still toasts into the lists above.
  std::unique_ptr<TMainForm> form;
};

TEST_F(MainFormCameraTest, TheManagersConfirmationsAreTheWindowsToasts) {
  MakeForm();
  EXPECT_EQ(toasts, QStringList{"Start Camera."});
  Click("sbCameraOnOff");
  EXPECT_FALSE(fake->Active());
  Click("sbCameraOnOff");
  EXPECT_TRUE(fake->Active());
  Click("sbCameraSide");  // Default: the front camera
  EXPECT_EQ(fake->Kind(), TCameraKind::FrontCamera);
  form->close();  // switches the camera off
  EXPECT_EQ(toasts,
            (QStringList{"Start Camera.", "Stop Camera.", "Start Camera.", "FrontCamera", "Stop Camera."}));
  EXPECT_TRUE(lists.empty());
}

TEST_F(MainFormCameraTest, TheResolutionListIsShownWithTheCameraOffAndTheChoiceApplied) {
  MakeForm();
  toasts.clear();
  choice = 1;
  Click("sbResolutions");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].caption, "Select Camera Resolution.");
  EXPECT_EQ(lists[0].items, (QStringList{"320x240x30 fps", "640x480x15 fps", "1280x720x30 fps"}));
  EXPECT_FALSE(lists[0].cameraActive);
  EXPECT_EQ(fake->CaptureSetting(), (TVideoCaptureSetting{640, 480, 15}));
  EXPECT_EQ(toasts, QStringList{"640x480x15 fps"});
  EXPECT_TRUE(fake->Active());  // back on after the choice

  // Closed without a choice: nothing changes, nothing is said, the camera comes back on.
  choice.reset();
  Click("sbResolutions");
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_FALSE(lists[1].cameraActive);
  EXPECT_EQ(fake->CaptureSetting(), (TVideoCaptureSetting{640, 480, 15}));
  EXPECT_EQ(toasts, QStringList{"640x480x15 fps"});
  EXPECT_TRUE(fake->Active());

  // A camera switched off by the user stays off.
  Click("sbCameraOnOff");
  choice = 0;
  Click("sbResolutions");
  EXPECT_EQ(fake->CaptureSetting(), (TVideoCaptureSetting{320, 240, 30}));
  EXPECT_FALSE(fake->Active());
}

TEST_F(MainFormCameraTest, QualityAndTorchListsKeepTheCameraOnWhileOpen) {
  MakeForm();
  fake->hasTorch = true;
  toasts.clear();
  choice = 3;
  Click("sbQuality");
  choice = 1;
  Click("sbTorch");
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0].caption, "Select Camera Quality.");
  EXPECT_EQ(lists[0].items,
            (QStringList{"PhotoQuality", "HighQuality", "MediumQuality", "LowQuality", "CaptureSettings"}));
  EXPECT_EQ(lists[1].caption, "Select Camera Torch.");
  EXPECT_EQ(lists[1].items, (QStringList{"ModeOff", "ModeOn", "ModeAuto"}));
  EXPECT_TRUE(lists[0].cameraActive);
  EXPECT_TRUE(lists[1].cameraActive);
  EXPECT_EQ(fake->Quality(), TVideoCaptureQuality::LowQuality);
  EXPECT_EQ(fake->TorchMode(), TTorchMode::ModeOn);
  EXPECT_EQ(toasts, QStringList{"LowQuality"});  // the torch is set without a toast
  EXPECT_TRUE(fake->Active());
}

TEST_F(MainFormCameraTest, WithoutACameraNoListIsShownAndNothingIsSaid) {
  MakeForm(/*withCamera=*/false);
  choice = 0;
  for (const char* button : {"sbCameraOnOff", "sbCameraSide", "sbResolutions", "sbQuality", "sbTorch"})
    Click(button);
  EXPECT_TRUE(lists.empty());
  EXPECT_TRUE(toasts.isEmpty());
}

}  // namespace
