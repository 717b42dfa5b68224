// TMainForm: the program's main window. It builds the controls (the side panel with its two tabs,
// the top bar with the alarm button, the changed-pixel bar and the threshold slider, the render
// box and the status bar), owns the camera component, the alarm sound and the frame pipeline,
// binds the camera manager's frames to the pipeline and shows what the pipeline reports. It reads
// the settings file at start-up and writes it when the window closes, whatever closes it (the
// user, Ctrl+Q, a signal, the session ending).
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/MotionAlarm.h"
#include "app/ProgramOptions.h"
#include "app/SourceKeeper.h"
#include "camera/CameraComponent.h"
#include "pipeline/MotionPipeline.h"
#include "platform/AlphaColor.h"
#include "platform/Bitmap.h"
#include "ui/ColorSelectFrame.h"
#include "ui/FmxListBoxForm.h"
#include "ui/RenderBoxFmx.h"

class QButtonGroup;
class QCheckBox;
class QGestureEvent;
class QLabel;
class QProgressBar;
class QSlider;
class QStatusBar;
class QTabWidget;
class QTimer;
class QToolButton;
class QVariantAnimation;
class TAlarmSound;
class TIniFile;
class TMscLanguageTranslater;
class TQxCameraManager;
class TUpdateManager;

// What the window is built with. The program passes the component made for --source; tests pass a
// fake or demo camera, a private camera manager, a settings file in a temporary folder and
// recording dialogs, so that no test opens a device, a dialog or the user's files.
struct TMainFormSetup {
  // What the window starts with: the program's defaults, or what the command line said.
  TMotionAlarmSettings Settings;
  // Which of them the command line gave: those win over the tuning kept in the settings file.
  TExplicitOptions Given;
  // Where frames come from. When set, the window opens it through a source keeper, which reopens a
  // lost stream or camera by itself; the window says in its status bar when the source is lost and
  // when it is back.
  std::optional<SourceSpec> Source;
  TSourceKeeperSettings SourceSettings;
  // Otherwise this camera component (owned by the window; null: no camera, so no picture).
  std::unique_ptr<TCameraComponent> CameraComponent;
  // The default source found no device camera and fell back to the demo scene.
  bool DemoFallback = false;
  // Why the requested source could not be opened (shown in the status bar); empty when it could.
  QString SourceError;
  // The camera manager; null: the program's one manager.
  TQxCameraManager* CameraManager = nullptr;
  // The interface language; null: the program's one translator.
  TMscLanguageTranslater* Translator = nullptr;
  // Asks the maker's site for a newer release once the window is shown (on the starts that check);
  // null: no check (the program passes its one manager).
  TUpdateManager* UpdateManager = nullptr;
  // The settings file; empty: SettingsFileName().
  QString SettingsFile;
  // The executable whose name makes the caption; empty: the running executable.
  QString ExecutablePath;
  // The modal list dialog of the motion bitmap sizes; null: ShowListBoxDialog.
  std::function<int32_t(const QString& caption, const QStringList& items, TSetIntegerProc onOk)> ListDialog;
  // Toasts; null: Toast.
  std::function<void(const QString& msg, uint32_t ms)> Toast;
  // The colour dialog, as ShowColorSelectDialog: starts from `colour`, passes each change to
  // `onColor` while the user works, and returns true with the chosen colour in `colour` for OK;
  // null: ShowColorSelectDialog.
  std::function<bool(const QString& caption, TAlphaColor& colour, TGetColorProc onColor)> ColorDialog;
  // Runs right after the alarm sound has been created, before its first use (tests put their
  // list dialog and player doubles in here).
  std::function<void(TAlarmSound&)> ConfigureAlarmSound;
  // The millisecond clock of the statistics; null: TickCount.
  std::function<uint32_t()> Tick;
  // How long the side panel takes to open or close.
  int SidePanelAnimationMs = 200;
  // Where status notices are echoed (besides the status bar); null: nowhere.
  std::FILE* LogStream = stderr;
};

class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kSidePanelFormWidth = 175;
  static constexpr int kSidePanelOpenWidth = 200;
  static constexpr int kSidePanelClosedWidth = 2;
  // The smallest window in which the top bar, the picture and the open side panel all fit.
  static constexpr int kMinimumWidth = 640;
  static constexpr int kMinimumHeight = 560;

  explicit TMainForm(TMainFormSetup setup, QWidget* parent = nullptr);
  ~TMainForm() override;

  // "%s ( %s )": the executable's name without folder and extension, and the platform name.
  static QString CaptionFor(const QString& executablePath);
  // The long part of a hint: the text after the first "|", or the whole hint without one.
  static QString LongHint(const QString& hint);
  // The short part: the text before the first "|".
  static QString ShortHint(const QString& hint);

  // --- life ----------------------------------------------------------------------------------------
  // Writes the settings and releases the camera, the sound and the bitmaps; runs once, from the
  // first of closeEvent, the application's end and the destructor.
  void FormDestroy();
  bool FormDestroyed() const { return FFormDestroyed; }
  // The steps of start-up and release in the order they ran ("CreateObjects", "LoadSettings", ...).
  const std::vector<std::string>& LifeLog() const { return FLifeLog; }

  int32_t ExecutionCount() const { return FExecutionCount; }
  int32_t SoundID() const;
  QString SettingsFile() const { return FSettingsFile; }
  TMotionPipeline& Pipeline() { return FAlarm->Pipeline(); }
  TMotionAlarm& MotionAlarm() const { return *FAlarm; }
  TAlarmSound* AlarmSound() const { return FAlarmSound; }
  TQxCameraManager& CameraManager() const { return *FCameraManager; }
  TCameraComponent* CameraComponent1() const;
  // The keeper of the --source, when the window was given one.
  TSourceKeeper* SourceKeeper() const;

  // Every notice shown in the status bar, in order (sound unavailable, demo scene, failures).
  const QStringList& StatusNotices() const { return FStatusNotices; }
  // Frames that went through the pipeline, and alarm requests made by the alarm decision.
  uint64_t FramesShown() const { return FFramesShown; }
  uint64_t AlarmRequests() const { return FAlarmRequests; }

  // --- the motion cycle's state, through the pipeline --------------------------------------------
  bool AlarmOn() const;
  void SetAlarmOn(bool value);
  TRgbEditModes ImageProcesses() const;
  void SetImageProcesses(TRgbEditModes value);
  // SetMotionBmpSize on CurMotionBmpSize, then the bar and the slider follow the new ranges.
  void ApplyMotionBmpSize();

  // --- edit modes and colour tools -------------------------------------------------------------------
  TRgbEditMode RgbEditMode() const { return FRgbEditMode; }
  void SetRgbEditMode(TRgbEditMode Value);
  void LoadRgbEditValues(TRgbEditMode mode);
  // flags: R = 1, G = 2, B = 4.
  void SetRgbTolerance(uint8_t flags, uint8_t v);
  TAlphaColor ActColor() const { return FActColor; }
  void SetActColor(TAlphaColor c);
  void OnColorSelected(QObject* Sender, TAlphaColor c);
  // The colour of pixel (X, Y) of a 32-bit bitmap; nothing outside it or when it cannot be mapped.
  static std::optional<TAlphaColor> GetPixels(TBitmap& bmp, int X, int Y);

  // Opens (collapse false) or closes the side panel over the set time, dropping frames meanwhile,
  // then re-applies the edit mode. Returns at once; SidePanelAnimating() is true until it ends. A
  // window not on screen yet takes the new width at once.
  void AnimateSidePanel(bool collapse);
  bool SidePanelAnimating() const { return FAnimating; }
  int SidePanelWidth() const;

  void Select_MotionBmpSize();
  void OnMotionBmpSizeSelected(QObject* Sender, int32_t index);

  // The name a gesture is toasted with; empty for a gesture Qt has no name for.
  static QString GestureName(Qt::GestureType type);
  // The tab control's gestures: a gesture Qt can name is toasted by that name and taken; true when
  // it was taken.
  bool tcMainGesture(QGestureEvent* event);

  // The status bar's hint event: lblInfo3 shows the long part of the hint.
  void StatusBar1Hint(const QString& hint);

 public slots:
  void sbEditModesClrClick(int tag);
  void tkbarRGBChange(QObject* Sender);
  void clrBtnColorClick();
  void rbMainMouseDown(Qt::MouseButton button, TMouseShift shift, float X, float Y);
  void rbMainMouseMove(TMouseShift shift, float X, float Y);
  void sbLoRightClick();
  void sbMotionBmpSizeClick();
  void ckbxMotionDifferChange();
  void ckbxExtractClrChange();
  void ckbxDirectRenderChange();
  void ckbxFitImageChange();
  void sbAlarmClick();
  void sbCameraOnOffClick();
  void sbCameraSideClick();
  void sbResolutionsClick();
  void sbQualityClick();
  void sbTorchClick();
  void sbLanguageClick();
  void sbAlarmVoiceClick();
  void sbQuillonClick();

 signals:
  // The window has closed and released everything (the program's event loop may end now).
  void closed();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  // --- controls: each has the objectName used here (tests and style sheets find them by it) ----------
  QWidget* loMain = nullptr;
  QWidget* loTop = nullptr;
  TRenderBoxFmx* rbMain = nullptr;
  QToolButton* sbAlarm = nullptr;
  QProgressBar* prgbarDiffer = nullptr;
  QSlider* tkbarAlarm = nullptr;
  QToolButton* sbLoRight = nullptr;
  QToolButton* sbQuillon = nullptr;

  QWidget* loRight0 = nullptr;
  QTabWidget* tcMain = nullptr;
  QWidget* tiSettings = nullptr;
  QWidget* tiMisc = nullptr;

  QCheckBox* ckbxMotionDiffer = nullptr;
  QCheckBox* ckbxExtractClr = nullptr;
  QButtonGroup* gnEditModes = nullptr;
  QToolButton* sbFreeMode = nullptr;
  QToolButton* sbMotionDiffer = nullptr;
  QToolButton* sbExtractClr = nullptr;
  QToolButton* sbMotionBmpSize = nullptr;
  QCheckBox* ckbxDirectRender = nullptr;
  QCheckBox* ckbxFitImage = nullptr;
  QWidget* loSetRGB = nullptr;
  QCheckBox* ckbxSelRGB = nullptr;
  QLabel* lblRgbValue = nullptr;
  QSlider* tkbarR = nullptr;
  QSlider* tkbarG = nullptr;
  QSlider* tkbarB = nullptr;
  QToolButton* clrBtnColor = nullptr;
  QLabel* lblRValue = nullptr;
  QLabel* lblGValue = nullptr;
  QLabel* lblBValue = nullptr;
  QWidget* loMotionImgPrc = nullptr;
  QCheckBox* ckbxSetDiffClr = nullptr;
  QCheckBox* ckbxRenderDifferOnly = nullptr;
  QCheckBox* ckbxDilation = nullptr;
  QCheckBox* ckbxErosion = nullptr;

  QLabel* Label4 = nullptr;
  QToolButton* sbCameraOnOff = nullptr;
  QToolButton* sbCameraSide = nullptr;
  QToolButton* sbResolutions = nullptr;
  QToolButton* sbQuality = nullptr;
  QToolButton* sbTorch = nullptr;
  QLabel* Label5 = nullptr;
  QToolButton* sbLanguage = nullptr;
  QToolButton* sbAlarmVoice = nullptr;

  QStatusBar* StatusBar1 = nullptr;
  QLabel* lblInfo1 = nullptr;
  QLabel* lblInfo2 = nullptr;
  QLabel* lblInfo3 = nullptr;
  // Ours: notices (no camera, no sound, failures) and alarm requests, right of the three labels.
  QLabel* lblNotice = nullptr;

  void BuildControls();
  QWidget* BuildTopBar();
  QWidget* BuildSidePanel();
  QWidget* BuildSettingsTab();
  QWidget* BuildMiscTab();
  void BuildStatusBar();
  void BindPipeline();
  void BindControls();

  // Start-up and release, in the order FormCreate runs them.
  void FormCreate();
  void CreateObjects();
  void InitialDefaults();
  void InitialCaption();
  void LoadSettings();
  void CaptureFormLanguage();
  void OnLanguageSwitch(QObject* sender, const QString& languageFile);
  void Check_UpdateVersion();
  void SaveSettings();
  void FreeObjects();

  void Log(std::string step) { FLifeLog.push_back(std::move(step)); }
  void ShowNotice(const QString& text);
  void FlashAlarm();
  void ShowFrameResults();
  void SyncRangesFromPipeline();
  void SetAlarmImage(bool armed);
  void CopyOptionsToPipeline();
  void DoToast(const QString& msg);
  void OpenSource();
  // The user's tuning in the settings file's "Detection" section.
  void LoadTuning();
  void SaveTuning(TIniFile& ini) const;
  TMotionAlarmSettings CurrentTuning() const;
  void ApplyTuning(const TMotionAlarmSettings& tuning);
  void FinishSidePanel(bool collapse);
  void BindSourceKeeper();

  TMainFormSetup FSetup;
  TMotionAlarm* FAlarm = nullptr;  // owned (child): source, camera manager, pipeline, sound
  TQxCameraManager* FCameraManager = nullptr;
  TMscLanguageTranslater* FTranslator = nullptr;
  TAlarmSound* FAlarmSound = nullptr;  // the alarm's player, until it is released
  QString FSettingsFile;

  int32_t FExecutionCount = 0;
  TRgbEditMode FRgbEditMode = TRgbEditMode::smNone;
  TAlphaColor FActColor = 0xFFFF00FF;
  // The size last asked for (start-up or the size list): applied again, clamped, whenever the
  // camera's capture size changes (a video learns its size with its first frame).
  TMotionSize FRequestedMotionSize = kDefaultMotionBmpSize;

  bool FFormDestroyed = false;
  bool FAnimating = false;
  bool FSyncingChecks = false;  // the processes are being shown in the check boxes
  bool FSoundNoticeShown = false;
  int FProgressMaxShown = -1;

  std::vector<std::string> FLifeLog;
  QStringList FStatusNotices;
  QString FNotice;
  QTimer* FAlarmFlashTimer = nullptr;
  uint64_t FFramesShown = 0;
  uint64_t FAlarmRequests = 0;
};
