// The main window's colour button and the side panel's gestures: the colour dialog previews every
// change on the marker or tracking colour, OK keeps the chosen colour and Cancel puts back the one the
// window had; the real dialog opened from the button over the live demo picture; gestures on the
// tabs are named in a toast; the maker button opens the maker's pages.
//
// With QX_COLOR_SCREENSHOT_DIR=<folder> the real-dialog test saves pictures of the dialog (both
// layouts) and of the screen; run it under xvfb-run with QT_QPA_PLATFORM=xcb to see it as on a
// desktop.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGestureEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPanGesture>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "FakeCamera.h"
#include "FindChild.h"
#include "TestTranslator.h"
#include "WaitUntil.h"
#include "app/AlarmSound.h"
#include "app/MainForm.h"
#include "camera/DemoCamera.h"
#include "camera/QxCameraManager.h"
#include "lang/LanguageTranslater.h"
#include "ui/ColorSelectForm.h"
#include "update/MakerSite.h"
#include "util/MscUtility.h"

namespace {

std::string Text(const QString& s) {
  return s.toStdString();
}

class MainFormColorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    manager.ResponsiveWait = [](uint32_t) {};
    translator = MakeTestTranslator(dir);
  }

  // A window around `camera` (a fake without frames when null); `dialog` stands in for the colour
  // dialog unless it is null.
  std::unique_ptr<TMainForm> MakeForm(std::function<bool(const QString&, TAlphaColor&, TGetColorProc)> dialog,
                                      std::unique_ptr<TCameraComponent> camera = nullptr) {
    TMainFormSetup s;
    s.CameraComponent = camera ? std::move(camera) : std::make_unique<TFakeCamera>();
    s.CameraManager = &manager;
    s.Translator = translator.get();
    s.SettingsFile = dir.filePath(QStringLiteral("QxVovoriRerur.ini"));
    s.ExecutablePath = QStringLiteral("/opt/qx/QxVovoriRerur");
    s.Toast = [this](const QString& msg, uint32_t ms) {
      toasts << msg;
      EXPECT_EQ(ms, 1000u);
    };
    s.ListDialog = [](const QString&, const QStringList&, TSetIntegerProc) { return -1; };
    s.ColorDialog = std::move(dialog);
    s.ConfigureAlarmSound = [this](TAlarmSound& sound) {
      sound.SetDocumentsFolder(dir.filePath(QStringLiteral("docs")));
      sound.SetListDialog(
          [](const QString&, const QStringList&, TSetIntegerProc, bool, TSetIntegerProc) { return -1; });
    };
    s.SidePanelAnimationMs = 20;
    s.LogStream = nullptr;
    return std::make_unique<TMainForm>(std::move(s));
  }

  // The colour the panel edits in the window's edit mode (the button's colour in "X").
  static TAlphaColor ModeColour(TMainForm& form) {
    switch (form.RgbEditMode()) {
      case TRgbEditMode::smMotionDiffer:
        return form.Pipeline().Settings().SetDiffClr;
      case TRgbEditMode::smExtractColor:
        return form.Pipeline().Settings().ExtractColor;
      default:
        return form.ActColor();
    }
  }

  QTemporaryDir dir;
  TQxCameraManager manager;
  std::unique_ptr<TMscLanguageTranslater> translator;
  QStringList toasts;
};

// Runs `act` on the modal colour dialog once its loop runs; a watchdog closes a dialog left open.
void OnColourDialog(std::function<void(TColorSelectForm*)> act) {
  QTimer::singleShot(0, [act = std::move(act)] {
    auto* form = qobject_cast<TColorSelectForm*>(QApplication::activeModalWidget());
    if (form == nullptr) {
      ADD_FAILURE() << "no modal colour dialog";
      return;
    }
    act(form);
  });
  QTimer::singleShot(20000, [] {
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      ADD_FAILURE() << "dialog still open";
      d->reject();
    }
  });
}

}  // namespace

TEST_F(MainFormColorTest, TheDialogPreviewsLiveAndCancelPutsTheColourBack) {
  struct Case {
    const char* name;
    const char* modeButton;
    bool ok;
  };
  const Case cases[] = {
      {"motion, OK", "sbMotionDiffer", true},      {"motion, Cancel", "sbMotionDiffer", false},
      {"tracking, Cancel", "sbExtractClr", false}, {"tracking, OK", "sbExtractClr", true},
      {"X, Cancel", "sbFreeMode", false},
  };
  const TAlphaColor preview = 0xFF102030;
  const TAlphaColor chosen = 0xFF405060;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString caption;
    TAlphaColor initial = 0;
    TAlphaColor liveSeen = 0;
    TMainForm* window = nullptr;
    auto form = MakeForm([&](const QString& cap, TAlphaColor& colour, TGetColorProc onColor) {
      caption = cap;
      initial = colour;
      onColor(nullptr, preview);
      liveSeen = ModeColour(*window);
      onColor(nullptr, chosen);
      if (c.ok) colour = chosen;
      return c.ok;
    });
    window = form.get();
    Find<QToolButton>(*form, c.modeButton)->click();
    const TPipelineSettings before = form->Pipeline().Settings();
    const TAlphaColor buttonBefore = form->ActColor();

    Find<QToolButton>(*form, "clrBtnColor")->click();
    EXPECT_EQ(Text(caption), "Select Color");
    EXPECT_EQ(initial, buttonBefore);
    EXPECT_EQ(liveSeen, preview);  // the picture follows the dialog at once
    if (c.ok) {
      EXPECT_EQ(ModeColour(*form), chosen);
      EXPECT_EQ(form->ActColor(), chosen);
      EXPECT_EQ(Text(Find<QLabel>(*form, "lblRValue")->text()), "R: 64 / 40");
    } else {
      EXPECT_EQ(form->ActColor(), buttonBefore);
      EXPECT_EQ(Text(Find<QLabel>(*form, "lblRValue")->text()),
                Text(QString::asprintf("R: %d / %X", RedOf(buttonBefore), RedOf(buttonBefore))));
    }
    // The other colour never changes; on Cancel neither does the mode's own.
    const TPipelineSettings after = form->Pipeline().Settings();
    const bool motion = form->RgbEditMode() == TRgbEditMode::smMotionDiffer;
    const bool tracking = form->RgbEditMode() == TRgbEditMode::smExtractColor;
    EXPECT_EQ(after.SetDiffClr, c.ok && motion ? chosen : before.SetDiffClr);
    EXPECT_EQ(after.ExtractColor, c.ok && tracking ? chosen : before.ExtractColor);
    form->close();
  }
}

TEST_F(MainFormColorTest, TheColourButtonOpensTheDialogOverTheLivePicture) {
  auto demo = std::make_unique<TDemoCamera>(3);
  auto form = MakeForm(nullptr, std::move(demo));
  form->resize(1000, 700);
  form->show();
  ASSERT_TRUE(PumpUntil([&] { return form->FramesShown() >= 2; }));
  // The side panel opened while motion detection is on edits the marker colour.
  Find<QToolButton>(*form, "sbLoRight")->click();
  ASSERT_TRUE(PumpUntil([&] { return !form->SidePanelAnimating(); }));
  ASSERT_EQ(form->RgbEditMode(), TRgbEditMode::smMotionDiffer);
  const TAlphaColor start = form->Pipeline().Settings().SetDiffClr;
  ASSERT_EQ(start, 0xFFFF0000u);

  const QString shots = qEnvironmentVariable("QX_COLOR_SCREENSHOT_DIR");
  if (!shots.isEmpty()) {
    // For the pictures: the whole screen, the colour button in view and shapes moving, so that
    // the marker colour shows on the picture.
    form->resize(QGuiApplication::primaryScreen()->availableGeometry().size() - QSize(0, 30));
    Find<QTabWidget>(*form, "tcMain")->setCurrentIndex(0);
    EXPECT_TRUE(PumpUntil([&] { return form->Pipeline().DifferPixels() > 500; }, 30000));
  }
  const auto save = [&shots](QWidget* w, const char* name) {
    if (shots.isEmpty()) return;
    QDir().mkpath(shots);
    PumpUntil([] { return false; }, 300);  // a few frames and the paint
    EXPECT_TRUE(w->grab().save(shots + QLatin1Char('/') + QLatin1String(name)));
  };

  // First try: a drag on the disc recolours the marker while the dialog is open; OK keeps it.
  TAlphaColor dragged = 0;
  TAlphaColor liveMarker = 0;
  uint64_t framesDuringDialog = 0;
  OnColourDialog([&](TColorSelectForm* dialog) {
    EXPECT_EQ(Text(dialog->windowTitle()), "Select Color");
    EXPECT_EQ(dialog->ActiveColor(), start);
    TColorSelectFmxFrame& f = *dialog->TColorSelectFmxFrame1;
    const TBitmap& disc = *f.rbMain->RenderCanvas();
    const int a = std::min(disc.Width(), disc.Height()) / 2;
    // Towards blue-green, well inside the painted disc.
    const float x = static_cast<float>(a - a / 3), y = static_cast<float>(a + a / 4);
    const uint64_t framesBefore = form->FramesShown();
    const TMouseShift left{Qt::NoModifier, Qt::LeftButton};
    emit f.rbMain->mouseMove(left, x, y);
    emit f.rbMain->mouseMove(left, x + 1, y);
    dragged = f.ActColor();
    liveMarker = form->Pipeline().Settings().SetDiffClr;
    PumpUntil([&] { return form->FramesShown() >= framesBefore + 3; }, 5000);
    framesDuringDialog = form->FramesShown() - framesBefore;
    save(dialog, "color-dialog-landscape.png");
    if (!shots.isEmpty()) {
      EXPECT_TRUE(
          QGuiApplication::primaryScreen()->grabWindow(0).save(shots + QStringLiteral("/screen-drag.png")));
      dialog->resize(TColorSelectForm::kClientWidth, TColorSelectForm::kClientHeight);
      save(dialog, "color-dialog-portrait.png");
    }
    dialog->btnOk->click();
  });
  Find<QToolButton>(*form, "clrBtnColor")->click();
  EXPECT_NE(dragged, start);
  EXPECT_EQ(liveMarker, dragged);
  EXPECT_GE(framesDuringDialog, 3u);  // the picture stays live behind the dialog
  EXPECT_EQ(form->Pipeline().Settings().SetDiffClr, dragged);
  EXPECT_EQ(form->ActColor(), dragged);
  save(form.get(), "window-after-ok.png");

  // Second try: a palette pick previews, Cancel restores the kept colour.
  TAlphaColor previewed = 0;
  OnColourDialog([&](TColorSelectForm* dialog) {
    EXPECT_EQ(dialog->ActiveColor(), dragged);
    TColorSelectFmxFrame& f = *dialog->TColorSelectFmxFrame1;
    emit f.rbColorSelector->mouseDown(Qt::LeftButton, TMouseShift{Qt::NoModifier, Qt::LeftButton}, 45, 45);
    previewed = form->Pipeline().Settings().SetDiffClr;
    dialog->Button2->click();
  });
  Find<QToolButton>(*form, "clrBtnColor")->click();
  EXPECT_NE(previewed, dragged);
  EXPECT_EQ(form->Pipeline().Settings().SetDiffClr, dragged);
  EXPECT_EQ(form->ActColor(), dragged);
  form->close();
}

TEST_F(MainFormColorTest, GesturesOnTheTabsAreToasted) {
  auto form = MakeForm([](const QString&, TAlphaColor&, TGetColorProc) { return false; });
  auto* tabs = Find<QTabWidget>(*form, "tcMain");
  toasts.clear();  // the camera's own notices
  QPanGesture pan;
  QGestureEvent event({&pan});
  event.ignore(&pan);
  QCoreApplication::sendEvent(tabs, &event);
  EXPECT_TRUE(event.isAccepted(&pan));
  EXPECT_EQ(toasts, QStringList{QStringLiteral("PanGesture")});

  EXPECT_EQ(Text(TMainForm::GestureName(Qt::TapAndHoldGesture)), "TapAndHoldGesture");
  EXPECT_EQ(Text(TMainForm::GestureName(Qt::SwipeGesture)), "SwipeGesture");
  // A gesture type Qt has no name for (a recogniser of someone's own) is left alone.
  EXPECT_TRUE(TMainForm::GestureName(static_cast<Qt::GestureType>(Qt::CustomGesture + 7)).isEmpty());
  form->close();
}

TEST_F(MainFormColorTest, TheMakerButtonOpensTheMakersTwoPagesInOrder) {
  auto form = MakeForm([](const QString&, TAlphaColor&, TGetColorProc) { return false; });
  std::vector<QUrl> opened;
  SetShellOpenHook([&opened](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  struct HookReset {
    ~HookReset() { SetShellOpenHook(nullptr); }
  } reset;

  Find<QToolButton>(*form, "sbQuillon")->click();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], QUrl(QString::fromLatin1(maker::kHomePage)));
  EXPECT_EQ(opened[1], QUrl(QString::fromLatin1(maker::kProductPage)));
  for (const QUrl& url : opened)
    EXPECT_EQ(Text(url.scheme()), "https") << Text(url.toString());  // never a plain-text address
  form->close();
}
