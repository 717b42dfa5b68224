// The main window's camera and alarm-voice commands. The camera manager offers the lists (caption
// and items) and applies a choice; the window shows the list and passes the chosen index on. What
// the manager confirms reaches the window's toast through its notice signal (OpenSource).
#include "app/AlarmSound.h"
#include "app/MainForm.h"
#include "camera/QxCameraManager.h"
#include "ui/FmxListBoxForm.h"

namespace {

// The modal single-choice list: the window's test hook when set, otherwise the list dialog.
void ShowCameraList(const TMainFormSetup& setup, const QString& caption, const QStringList& items,
                    TSetIntegerProc onOk) {
  if (setup.ListDialog)
    setup.ListDialog(caption, items, std::move(onOk));
  else
    ShowListBoxDialog(caption, items, std::move(onOk), false, nullptr);
}

}  // namespace

void TMainForm::sbCameraOnOffClick() {
  FCameraManager->SetCameraActive(!FCameraManager->CameraActive());
}

void TMainForm::sbCameraSideClick() {
  FCameraManager->SwitchSide();
}

void TMainForm::sbResolutionsClick() {
  TQxCameraManager* camera = FCameraManager;
  if (!camera->HasCamera()) return;
  // The camera is off while the user chooses (the list is modal, events flow meanwhile) and comes
  // back as it was.
  const bool wasActive = camera->SuspendForChoice();
  ShowCameraList(FSetup, TQxCameraManager::ResolutionCaption(), camera->ResolutionItems(),
                 [camera](QObject* sender, int32_t aVal) { camera->OnResolutionSelected(sender, aVal); });
  camera->ResumeAfterChoice(wasActive);
}

void TMainForm::sbQualityClick() {
  TQxCameraManager* camera = FCameraManager;
  if (!camera->HasCamera()) return;
  ShowCameraList(FSetup, TQxCameraManager::QualityCaption(), TQxCameraManager::QualityItems(),
                 [camera](QObject* sender, int32_t aVal) { camera->OnQualitySelected(sender, aVal); });
}

void TMainForm::sbTorchClick() {
  TQxCameraManager* camera = FCameraManager;
  if (!camera->HasCamera()) return;
  ShowCameraList(FSetup, TQxCameraManager::TorchCaption(), TQxCameraManager::TorchItems(),
                 [camera](QObject* sender, int32_t aVal) { camera->OnTorchSelected(sender, aVal); });
}

void TMainForm::sbAlarmVoiceClick() {
  if (FAlarmSound != nullptr) FAlarmSound->Select_AlarmVoice();
}
