// The main window's life: start-up in its order (objects, defaults and the source, the settings
// file), the source's notices, and the release when the window closes, whatever closes it.
#include "app/MainForm.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "app/AlarmSound.h"
#include "app/MainFormShared.h"
#include "app/MotionAlarm.h"
#include "camera/QxCameraManager.h"
#include "lang/LanguageTranslater.h"
#include "platform/IniFile.h"
#include "ui/FmxListBoxForm.h"
#include "update/UpdateManager.h"
#include "util/MscUtility.h"
#include "words/WordTables.h"

using namespace mainform;

void TMainForm::FormCreate() {
  CreateObjects();
  InitialDefaults();
  LoadSettings();
  LoadTuning();
  CaptureFormLanguage();
  // The count starts at 0, so the first start checks, and then every fifth.
  if (FExecutionCount % 5 == 0) Check_UpdateVersion();
}

void TMainForm::CreateObjects() {
  Log("CreateObjects");
  FAlarmSound = FAlarm->Sound();
  connect(FAlarmSound, &TAlarmSound::soundUnavailable, this, [this](const QString& why) {
    if (FSoundNoticeShown) return;
    FSoundNoticeShown = true;
    ShowNotice(why.isEmpty() ? QStringLiteral("Sound is unavailable: the alarm is silent.") : why);
  });
  if (FSetup.ConfigureAlarmSound) FSetup.ConfigureAlarmSound(*FAlarmSound);
  // The two motion bitmaps start empty; SetMotionBmpSize sizes them.
  FAlarm->Pipeline().ReleaseBitmaps();
}

void TMainForm::InitialDefaults() {
  Log("InitialDefaults");
  FAlarmSound->FSoundID = 1;
  Log("SelectAlarmSound(1)");
  FAlarmSound->SelectAlarmSound(nullptr, 1);
  if (!FAlarmSound->SoundAvailable() && !FSoundNoticeShown) {
    FSoundNoticeShown = true;
    ShowNotice(QStringLiteral("Sound is unavailable: the alarm is silent."));
  }

  // The settings the window starts with: the program's defaults, or what the command line said. The
  // option boxes show them (their handlers copy them into the pipeline).
  const TMotionAlarmSettings& start = FSetup.Settings;
  FAlarm->Pipeline().SetSettings(start.Pipeline);
  const TPipelineOptions& o = start.Pipeline.Options;
  ckbxSetDiffClr->setChecked(o.SetDiffClr);
  ckbxFitImage->setChecked(o.FitImage);
  ckbxDilation->setChecked(o.Dilation);
  ckbxErosion->setChecked(o.Erosion);
  ckbxRenderDifferOnly->setChecked(o.RenderDifferOnly);
  FRequestedMotionSize = start.MotionSize;

  OpenSource();

  FAlarm->SetRequestedMotionSize(FRequestedMotionSize);
  Log("SetMotionBmpSize");
  SyncRangesFromPipeline();
  if (start.Threshold) tkbarAlarm->setValue(RoundToInt(*start.Threshold));
  InitialCaption();
  Log(start.AlarmOn ? "AlarmOn(true)" : "AlarmOn(false)");
  SetAlarmOn(start.AlarmOn);
  Log(start.Processes == TRgbEditModes{TRgbEditMode::smMotionDiffer} ? "ImageProcesses(smMotionDiffer)"
                                                                     : "ImageProcesses");
  SetImageProcesses(start.Processes);
  // "Direct Render" from the command line: the box shows it (its handler empties the processes).
  if (o.DirectRender) ckbxDirectRender->setChecked(true);
}

void TMainForm::OpenSource() {
  connect(FCameraManager, &TQxCameraManager::notice, this, &TMainForm::DoToast);
  if (FAlarm->Keeper() != nullptr) BindSourceKeeper();
  connect(FAlarm, &TMotionAlarm::sourceFailed, this, [this](const QString& errorText, bool ended) {
    // No more frames will come: the last picture stays, and the status bar says why.
    ShowNotice(ended ? QStringLiteral("The source has ended")
                     : QStringLiteral("The source failed: %1").arg(errorText));
    if (!ended) DoToast(QStringLiteral("Camera lost"));
  });
  Log("CameraManager.Initial");
  QString error;
  if (!FAlarm->OpenSource(&error))
    ShowNotice(QStringLiteral("Cannot open the source: %1").arg(error));
  else if (FAlarm->Keeper() != nullptr && FAlarm->Keeper()->UsedDemoFallback())
    ShowNotice(QStringLiteral("No camera found: showing the demo scene"));
  else if (FAlarm->Keeper() == nullptr && FAlarm->Component() == nullptr && !FSetup.SourceError.isEmpty())
    ShowNotice(QStringLiteral("Cannot open the source: %1").arg(FSetup.SourceError));
  else if (FSetup.DemoFallback)
    ShowNotice(QStringLiteral("No camera found: showing the demo scene"));
}

void TMainForm::BindSourceKeeper() {
  // The last picture stays on screen while the source is away; the status bar and a toast say what
  // happened and when it is back.
  connect(FAlarm->Keeper(), &TSourceKeeper::sourceLost, this, [this](const QString& reason) {
    ShowNotice(QStringLiteral("Camera lost: %1").arg(reason));
    DoToast(QStringLiteral("Camera lost"));
  });
  connect(FAlarm->Keeper(), &TSourceKeeper::sourceRetrying, this, [this](double seconds) {
    ShowNotice(QStringLiteral("Camera lost: reconnecting in %1 s").arg(seconds, 0, 'f', 0));
  });
  connect(FAlarm->Keeper(), &TSourceKeeper::sourceRestored, this, [this] {
    ShowNotice(QStringLiteral("Camera is back"));
    DoToast(QStringLiteral("Camera is back"));
  });
  connect(FAlarm->Keeper(), &TSourceKeeper::sourceEnded, this, [this](const QString& reason, bool normal) {
    ShowNotice(normal ? QStringLiteral("The source has ended")
                      : QStringLiteral("The source failed: %1").arg(reason));
    if (!normal) DoToast(QStringLiteral("Camera lost"));
  });
}

void TMainForm::InitialCaption() {
  Log("InitialCaption");
  setWindowTitle(CaptionFor(FSetup.ExecutablePath.isEmpty() ? ExecutablePath() : FSetup.ExecutablePath));
  AnimateSidePanel(true);
  // Hints are always shown as tool tips and in the status bar: nothing to switch on.
}

void TMainForm::LoadSettings() {
  Log("LoadSettings");
  // Saves killed midway (a crash, a power cut) leave their temporaries beside the file.
  TIniFile::RemoveStaleTemporaries(QFile::encodeName(FSettingsFile).toStdString());
  if (!QFileInfo::exists(FSettingsFile)) return;
  const TIniFile ini(QFile::encodeName(FSettingsFile).toStdString());
  FExecutionCount = ini.ReadInteger(kSettingsSection, kExecutionCountKey, 0);
  const int32_t soundId = ini.ReadInteger(kSettingsSection, kSoundIdKey, 1);
  FAlarmSound->FSoundID = soundId;
  Log("SelectAlarmSound(" + std::to_string(soundId) + ")");
  FAlarmSound->SelectAlarmSound(nullptr, soundId);
}

void TMainForm::CaptureFormLanguage() {
  // The translator captures this window's texts (developer mode) and applies the chosen language.
  Log("CaptureFormLanguage");
  FTranslator = FSetup.Translator != nullptr ? FSetup.Translator : &LanguageTranslater();
  // These labels show values and notices, not words of the interface.
  for (QLabel* l : {lblRgbValue, lblRValue, lblGValue, lblBValue, lblInfo1, lblInfo2, lblInfo3, lblNotice})
    l->setProperty(TMscLanguageTranslater::kNoTranslateProperty, true);
  FTranslator->ScanAndSaveFormComponentsText02(
      this, [this](QObject* sender, const QString& file) { OnLanguageSwitch(sender, file); });
}

void TMainForm::OnLanguageSwitch(QObject* /*sender*/, const QString& /*languageFile*/) {}

void TMainForm::Check_UpdateVersion() {
  // The maker's site is asked once the window is on screen, on the window's own event loop: a slow
  // or silent server never holds the window up.
  Log("Check_UpdateVersion");
  if (FSetup.UpdateManager != nullptr) FSetup.UpdateManager->Check_UpdateVersionWhenShown(this);
}

int32_t TMainForm::SoundID() const {
  return FAlarmSound != nullptr ? FAlarmSound->FSoundID : 1;
}

void TMainForm::closeEvent(QCloseEvent* event) {
  FormDestroy();
  QMainWindow::closeEvent(event);
  emit closed();
}

void TMainForm::FormDestroy() {
  if (FFormDestroyed) return;
  FFormDestroyed = true;
  SaveSettings();
  FreeObjects();
}

void TMainForm::SaveSettings() {
  Log("SaveSettings");
  TIniFile ini(QFile::encodeName(FSettingsFile).toStdString());
  // The count in the file now, not the one read at start-up: another copy of the program may have
  // closed meanwhile, and its count must not be lost. Saturates instead of overflowing.
  const int32_t stored = ini.ReadInteger(kSettingsSection, kExecutionCountKey, FExecutionCount);
  ini.WriteInteger(kSettingsSection, kExecutionCountKey,
                   stored < std::numeric_limits<int32_t>::max() ? stored + 1 : stored);
  ini.WriteInteger(kSettingsSection, kSoundIdKey, SoundID());
  SaveTuning(ini);
  if (!ini.UpdateFile())
    ShowNotice(
        QStringLiteral("Cannot write the settings file %1").arg(QDir::toNativeSeparators(FSettingsFile)));
}

void TMainForm::FreeObjects() {
  Log("FreeObjects");
  Log("CameraManager.Finalize");
  FAlarm->CloseSource();  // frames stop, the camera is switched off and freed
  FCameraManager->SetOnGetBitmap(nullptr);
  FCameraManager->OnSourceFailed = nullptr;
  if (FAlarmSound != nullptr) {
    Log("StopAlarmSound");
    FAlarmSound = nullptr;
    FAlarm->ReleaseSound();
  }
  FAlarm->Pipeline().ReleaseBitmaps();
  // The language choice and the program record, for the next start.
  if (FTranslator != nullptr) FTranslator->Free();
}
