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
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMediaPlayer>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QShortcut>
#include <QSlider>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "app/AlarmSound.h"
#include "app/MainFormStyle.h"
#include "camera/QxCameraManager.h"
#include "platform/IniFile.h"
#include "platform/TickCount.h"
#include "ui/FmxToastForm.h"
#include "util/MscUtility.h"
#include "words/WordTables.h"

// The icons live in the program's resources (assets/icons.qrc); naming the resource here makes the
// linker keep it when it comes from a static library.
static void InitIconResources() {
  Q_INIT_RESOURCE(icons);
}

namespace {

constexpr char kSettingsSection[] = "TMainForm";
constexpr char kExecutionCountKey[] = "FExecutionCount";
constexpr char kSoundIdKey[] = "FSoundID";
constexpr uint32_t kToastMs = 1000;
constexpr int kAlarmFlashMs = 1500;

// The maker's pages opened by "Visit Quillon": configuration, not behaviour.
constexpr char kQuillonHomePage[] = "https://quillon.example/";
constexpr char kQuillonProductPage[] = "https://quillon.example/QxVovoriRerur/";

// The image list: eleven icons by index.
enum TImageIndex : int {
  iiSwitchCamera = 0,
  iiCamera = 1,
  iiOff = 2,
  iiList = 3,
  iiHighQuality = 4,
  iiHand = 5,
  iiImageSettings = 6,
  iiMiscellaneous = 7,
  iiAlarmArmed = 8,
  iiAlarmDisarmed = 9,
  iiLogo = 10,
};

QIcon ImageListIcon(int index) {
  return QIcon(QStringLiteral(":/icons/%1.svg").arg(index));
}

QString Word(std::string_view w) {
  return QString::fromUtf8(w.data(), static_cast<qsizetype>(w.size()));
}

// Rounds to the nearest integer, halves to even, within the int range.
int RoundToInt(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::nearbyint(v);
  return static_cast<int>(std::clamp(r, -2147483648.0, 2147483647.0));
}

// The integer the bar and the slider use for a float end of a range: the largest whole value not
// above it, so a count clipped to the float maximum never lies beyond the bar's maximum.
int RangeEnd(float v) {
  return static_cast<int>(std::clamp(std::floor(static_cast<double>(v)), -2147483648.0, 2147483647.0));
}

void SetHint(QWidget* w, const QString& hint) {
  w->setToolTip(TMainForm::ShortHint(hint));
  w->setStatusTip(hint);
}

QToolButton* MakeButton(QWidget* parent, const char* name, const QString& text, const QString& hint,
                        int imageIndex = -1) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setText(text);
  if (!hint.isEmpty()) SetHint(b, hint);
  b->setProperty("ImageIndex", imageIndex);
  if (imageIndex >= 0) {
    b->setIcon(ImageListIcon(imageIndex));
    b->setIconSize(QSize(32, 32));
    b->setToolButtonStyle(text.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
  }
  return b;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& text, bool checked = false) {
  auto* c = new QCheckBox(text, parent);
  c->setObjectName(QString::fromLatin1(name));
  c->setChecked(checked);
  return c;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  return l;
}

QSlider* MakeRgbSlider(QWidget* parent, const char* name, int tag) {
  auto* s = new QSlider(Qt::Horizontal, parent);
  s->setObjectName(QString::fromLatin1(name));
  s->setRange(0, 255);
  s->setValue(0);
  s->setProperty("Tag", tag);
  return s;
}

QIcon ColorSwatch(TAlphaColor c) {
  QPixmap pm(56, 56);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setPen(QPen(QColor(0x8a, 0x8a, 0x8a), 1));
  p.setBrush(QColor(RedOf(c), GreenOf(c), BlueOf(c), AlphaOf(c)));
  p.drawRoundedRect(QRectF(0.5, 0.5, 55, 55), 4, 4);
  return QIcon(pm);
}

}  // namespace

// --- construction ---------------------------------------------------------------------------------

TMainForm::TMainForm(TMainFormSetup setup, QWidget* parent) : QMainWindow(parent), FSetup(std::move(setup)) {
  InitIconResources();
  FCameraComponent = std::move(FSetup.CameraComponent);
  FCameraManager = FSetup.CameraManager != nullptr ? FSetup.CameraManager : &QxCameraManager();
  FSettingsFile = FSetup.SettingsFile.isEmpty() ? SettingsFileName() : FSetup.SettingsFile;

  setObjectName(QStringLiteral("MainForm"));
  setStyleSheet(MainFormStyleSheet());
  // The form's client area; main() shows the window maximised.
  resize(375, 480);
  // Below this the side panel's controls would overlap and the colour button shrink to a strip.
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  BuildControls();
  BindPipeline();
  BindControls();
  FormCreate();
}

TMainForm::~TMainForm() {
  FormDestroy();
  // The camera manager has let go of the component in FreeObjects; nothing reaches it any more.
  FCameraComponent.reset();
}

QString TMainForm::CaptionFor(const QString& executablePath) {
  return QStringLiteral("%1 ( %2 )").arg(QFileInfo(executablePath).completeBaseName(), PlatformName());
}

QString TMainForm::LongHint(const QString& hint) {
  const qsizetype bar = hint.indexOf(QLatin1Char('|'));
  return bar < 0 ? hint : hint.mid(bar + 1);
}

QString TMainForm::ShortHint(const QString& hint) {
  const qsizetype bar = hint.indexOf(QLatin1Char('|'));
  return bar < 0 ? hint : hint.left(bar);
}

void TMainForm::BuildControls() {
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("central"));
  auto* row = new QHBoxLayout(central);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  loMain = new QWidget(central);
  loMain->setObjectName(QStringLiteral("loMain"));
  auto* mainColumn = new QVBoxLayout(loMain);
  mainColumn->setContentsMargins(0, 0, 0, 0);
  mainColumn->setSpacing(0);
  mainColumn->addWidget(BuildTopBar());
  rbMain = new TRenderBoxFmx(loMain);
  rbMain->setObjectName(QStringLiteral("rbMain"));
  rbMain->SetColor(0xFF100000);
  rbMain->SetDrawMode(dmNone);
  rbMain->SetShowCenter(false);
  rbMain->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  mainColumn->addWidget(rbMain, 1);

  row->addWidget(loMain, 1);
  row->addWidget(BuildSidePanel());
  setCentralWidget(central);

  BuildStatusBar();

  // Ctrl+Q closes the window the normal way (settings written, camera released).
  auto* quit = new QShortcut(QKeySequence::Quit, this);
  quit->setObjectName(QStringLiteral("scQuit"));
  connect(quit, &QShortcut::activated, this, &QWidget::close);
}

QWidget* TMainForm::BuildTopBar() {
  loTop = new QWidget(loMain);
  loTop->setObjectName(QStringLiteral("loTop"));
  loTop->setFixedHeight(49);
  auto* bar = new QHBoxLayout(loTop);
  bar->setContentsMargins(4, 2, 4, 2);
  bar->setSpacing(6);

  sbAlarm = MakeButton(loTop, "sbAlarm", QString(), QString(), iiAlarmDisarmed);
  sbAlarm->setCheckable(true);
  sbAlarm->setFixedSize(45, 45);
  sbAlarm->setIconSize(QSize(36, 36));
  bar->addWidget(sbAlarm);

  auto* middle = new QVBoxLayout;
  middle->setContentsMargins(0, 2, 0, 2);
  middle->setSpacing(4);
  prgbarDiffer = new QProgressBar(loTop);
  prgbarDiffer->setObjectName(QStringLiteral("prgbarDiffer"));
  prgbarDiffer->setOrientation(Qt::Horizontal);
  prgbarDiffer->setTextVisible(false);
  prgbarDiffer->setRange(0, 1);
  prgbarDiffer->setValue(0);
  tkbarAlarm = new QSlider(Qt::Horizontal, loTop);
  tkbarAlarm->setObjectName(QStringLiteral("tkbarAlarm"));
  tkbarAlarm->setRange(0, 0);
  middle->addWidget(prgbarDiffer);
  middle->addWidget(tkbarAlarm);
  bar->addLayout(middle, 1);

  sbLoRight = MakeButton(loTop, "sbLoRight", QStringLiteral("<>"), QStringLiteral("Side Panel"));
  sbLoRight->setFixedSize(45, 45);
  bar->addWidget(sbLoRight);
  sbQuillon = MakeButton(loTop, "sbQuillon", QStringLiteral("<>"), QStringLiteral("Visit Quillon"), iiLogo);
  sbQuillon->setToolButtonStyle(Qt::ToolButtonIconOnly);
  sbQuillon->setFixedSize(45, 45);
  sbQuillon->setIconSize(QSize(36, 36));
  bar->addWidget(sbQuillon);
  return loTop;
}

QWidget* TMainForm::BuildSidePanel() {
  loRight0 = new QWidget;
  loRight0->setObjectName(QStringLiteral("loRight0"));
  loRight0->setFixedWidth(kSidePanelFormWidth);
  tcMain = new QTabWidget(loRight0);
  tcMain->setObjectName(QStringLiteral("tcMain"));
  tcMain->addTab(BuildSettingsTab(), QStringLiteral("Settings"));
  tcMain->addTab(BuildMiscTab(), QStringLiteral("MIsc"));
  tcMain->setCurrentIndex(1);
  // The tabs keep the open panel's width and are cut off while the panel is narrower, so the
  // controls slide in and out instead of being squeezed.
  loRight0->installEventFilter(this);
  return loRight0;
}

QWidget* TMainForm::BuildSettingsTab() {
  tiSettings = new QWidget;
  tiSettings->setObjectName(QStringLiteral("tiSettings"));
  auto* col = new QVBoxLayout(tiSettings);
  col->setContentsMargins(6, 6, 6, 6);
  col->setSpacing(5);

  auto* stages = new QHBoxLayout;
  ckbxMotionDiffer = MakeCheckBox(tiSettings, "ckbxMotionDiffer", QStringLiteral("Motion"));
  ckbxExtractClr = MakeCheckBox(tiSettings, "ckbxExtractClr", QStringLiteral("Track"));
  stages->addWidget(ckbxMotionDiffer);
  stages->addWidget(ckbxExtractClr);
  col->addLayout(stages);

  auto* modes = new QHBoxLayout;
  modes->setSpacing(3);
  sbFreeMode = MakeButton(tiSettings, "sbFreeMode", QStringLiteral("X"), QString());
  sbMotionDiffer =
      MakeButton(tiSettings, "sbMotionDiffer", QStringLiteral("Motion"), QStringLiteral("Motion Detect"));
  sbExtractClr =
      MakeButton(tiSettings, "sbExtractClr", QStringLiteral("Track"), QStringLiteral("Object Tracking"));
  gnEditModes = new QButtonGroup(this);
  gnEditModes->setObjectName(QStringLiteral("gnEditModes"));
  gnEditModes->setExclusive(true);
  int tag = 0;
  for (QToolButton* b : {sbFreeMode, sbMotionDiffer, sbExtractClr}) {
    b->setCheckable(true);
    b->setProperty("Tag", tag);
    b->setMinimumHeight(30);
    gnEditModes->addButton(b, tag++);
    modes->addWidget(b);
  }
  sbFreeMode->setChecked(true);
  sbMotionBmpSize = MakeButton(tiSettings, "sbMotionBmpSize", QString(), QStringLiteral("Motion Image Size"),
                               iiImageSettings);
  sbMotionBmpSize->setIconSize(QSize(24, 24));
  modes->addWidget(sbMotionBmpSize);
  col->addLayout(modes);

  auto* display = new QHBoxLayout;
  ckbxDirectRender = MakeCheckBox(tiSettings, "ckbxDirectRender", QStringLiteral("Direct Render"));
  ckbxFitImage = MakeCheckBox(tiSettings, "ckbxFitImage", QStringLiteral("Fit"), true);
  display->addWidget(ckbxDirectRender);
  display->addWidget(ckbxFitImage);
  col->addLayout(display);

  loSetRGB = new QWidget(tiSettings);
  loSetRGB->setObjectName(QStringLiteral("loSetRGB"));
  auto* rgb = new QGridLayout(loSetRGB);
  rgb->setContentsMargins(0, 4, 0, 4);
  rgb->setHorizontalSpacing(6);
  rgb->setVerticalSpacing(4);
  ckbxSelRGB = MakeCheckBox(loSetRGB, "ckbxSelRGB", QStringLiteral("Lock"));
  lblRgbValue = MakeLabel(loSetRGB, "lblRgbValue", QStringLiteral("0"));
  rgb->addWidget(ckbxSelRGB, 0, 0, 1, 2);
  rgb->addWidget(lblRgbValue, 0, 2);
  tkbarR = MakeRgbSlider(loSetRGB, "tkbarR", 0);
  tkbarG = MakeRgbSlider(loSetRGB, "tkbarG", 1);
  tkbarB = MakeRgbSlider(loSetRGB, "tkbarB", 2);
  const char* channelNames[] = {"R", "G", "B"};
  int r = 1;
  for (QSlider* s : {tkbarR, tkbarG, tkbarB}) {
    auto* name = new QLabel(QString::fromLatin1(channelNames[r - 1]), loSetRGB);
    rgb->addWidget(name, r, 0);
    rgb->addWidget(s, r, 1, 1, 2);
    ++r;
  }
  clrBtnColor = MakeButton(loSetRGB, "clrBtnColor", QString(), QString());
  clrBtnColor->setFixedSize(65, 65);
  clrBtnColor->setIconSize(QSize(56, 56));
  auto* values = new QVBoxLayout;
  lblRValue = MakeLabel(loSetRGB, "lblRValue", QStringLiteral("0"));
  lblGValue = MakeLabel(loSetRGB, "lblGValue", QStringLiteral("0"));
  lblBValue = MakeLabel(loSetRGB, "lblBValue", QStringLiteral("0"));
  values->addWidget(lblRValue);
  values->addWidget(lblGValue);
  values->addWidget(lblBValue);
  rgb->addWidget(clrBtnColor, 4, 0, 1, 2);
  rgb->addLayout(values, 4, 2);
  rgb->setColumnStretch(1, 1);
  col->addWidget(loSetRGB);

  loMotionImgPrc = new QWidget(tiSettings);
  loMotionImgPrc->setObjectName(QStringLiteral("loMotionImgPrc"));
  auto* prc = new QVBoxLayout(loMotionImgPrc);
  prc->setContentsMargins(0, 0, 0, 0);
  prc->setSpacing(4);
  ckbxSetDiffClr =
      MakeCheckBox(loMotionImgPrc, "ckbxSetDiffClr", QStringLiteral("Assign Motion Color"), true);
  ckbxRenderDifferOnly =
      MakeCheckBox(loMotionImgPrc, "ckbxRenderDifferOnly", QStringLiteral("Motion Image Only"));
  ckbxDilation = MakeCheckBox(loMotionImgPrc, "ckbxDilation", QStringLiteral("Dilation"));
  ckbxErosion = MakeCheckBox(loMotionImgPrc, "ckbxErosion", QStringLiteral("Erosion"));
  for (QCheckBox* c : {ckbxSetDiffClr, ckbxRenderDifferOnly, ckbxDilation, ckbxErosion})
    prc->addWidget(c);
  col->addWidget(loMotionImgPrc);
  col->addStretch(1);
  return tiSettings;
}

QWidget* TMainForm::BuildMiscTab() {
  tiMisc = new QWidget;
  tiMisc->setObjectName(QStringLiteral("tiMisc"));
  auto* col = new QVBoxLayout(tiMisc);
  col->setContentsMargins(6, 6, 6, 6);
  col->setSpacing(6);

  Label4 = MakeLabel(tiMisc, "Label4", QStringLiteral("Camera"));
  col->addWidget(Label4);
  auto* camera = new QGridLayout;
  camera->setSpacing(4);
  sbCameraOnOff = MakeButton(tiMisc, "sbCameraOnOff", QString(), QStringLiteral("Camera On/Off"), iiCamera);
  sbCameraSide = MakeButton(tiMisc, "sbCameraSide", QString(), QStringLiteral("Camera Side"), iiSwitchCamera);
  sbResolutions = MakeButton(tiMisc, "sbResolutions", QString(), QStringLiteral("Camera Resolution"), iiList);
  sbQuality = MakeButton(tiMisc, "sbQuality", QString(), QStringLiteral("Camera Quality"), iiHighQuality);
  sbTorch = MakeButton(tiMisc, "sbTorch", QString(), QStringLiteral("Torch"), iiMiscellaneous);
  int i = 0;
  for (QToolButton* b : {sbCameraOnOff, sbCameraSide, sbResolutions, sbQuality, sbTorch}) {
    b->setFixedSize(44, 44);
    camera->addWidget(b, i / 3, i % 3);
    ++i;
  }
  col->addLayout(camera);

  Label5 = MakeLabel(tiMisc, "Label5", QStringLiteral("Misc."));
  col->addWidget(Label5);
  auto* misc = new QHBoxLayout;
  misc->setSpacing(4);
  sbLanguage = MakeButton(tiMisc, "sbLanguage", QString(), QStringLiteral("Language Switch"), iiList);
  sbAlarmVoice = MakeButton(tiMisc, "sbAlarmVoice", QString(), QStringLiteral("Alarm Voices"), iiAlarmArmed);
  for (QToolButton* b : {sbLanguage, sbAlarmVoice}) {
    b->setFixedSize(44, 44);
    misc->addWidget(b);
  }
  misc->addStretch(1);
  col->addLayout(misc);
  col->addStretch(1);
  return tiMisc;
}

void TMainForm::BuildStatusBar() {
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setFixedHeight(32);
  StatusBar1->setSizeGripEnabled(false);
  lblInfo1 = MakeLabel(StatusBar1, "lblInfo1", QString());
  lblInfo2 = MakeLabel(StatusBar1, "lblInfo2", QString());
  lblInfo3 = MakeLabel(StatusBar1, "lblInfo3", QString());
  lblNotice = MakeLabel(StatusBar1, "lblNotice", QString());
  // The widths of the form; a longer text widens its label rather than being cut off.
  lblInfo1->setMinimumWidth(113);
  lblInfo2->setMinimumWidth(88);
  lblInfo3->setMinimumWidth(88);
  StatusBar1->addWidget(lblInfo1);
  StatusBar1->addWidget(lblInfo2);
  StatusBar1->addWidget(lblInfo3);
  // A long notice is cut off rather than widening the window; its tool tip holds all of it.
  lblNotice->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  StatusBar1->addWidget(lblNotice, 1);
  setStatusBar(StatusBar1);

  FAlarmFlashTimer = new QTimer(this);
  FAlarmFlashTimer->setSingleShot(true);
  FAlarmFlashTimer->setInterval(kAlarmFlashMs);
  connect(FAlarmFlashTimer, &QTimer::timeout, this, [this] { lblNotice->setText(FNotice); });
}

bool TMainForm::event(QEvent* e) {
  // Every control's hint reaches the window as a status tip: it goes to lblInfo3 (the status bar's
  // own message line would hide the statistics labels).
  if (e->type() == QEvent::StatusTip) {
    StatusBar1Hint(static_cast<QStatusTipEvent*>(e)->tip());
    return true;
  }
  return QMainWindow::event(e);
}

// --- the pipeline and the controls -----------------------------------------------------------------

TMotionSize TMainForm::CaptureSize() const {
  return TMotionSize{FCameraManager->CameraImageWidth(), FCameraManager->CameraImageHeight()};
}

void TMainForm::BindPipeline() {
  FPipeline.CaptureSize = [this] { return CaptureSize(); };
  FPipeline.Tick = FSetup.Tick ? FSetup.Tick : std::function<uint32_t()>([] { return TickCount(); });
  FPipeline.Render = [this] { rbMain->Render(); };
  FPipeline.PlaySound = [this] {
    ++FAlarmRequests;
    FlashAlarm();
    if (FAlarmSound != nullptr) FAlarmSound->Thread_PlaySound();
  };
  FPipeline.StopSound = [this] {
    if (FAlarmSound != nullptr) FAlarmSound->StopAlarmSound();
  };
  FPipeline.PlayerPosition = [this] {
    return FAlarmSound != nullptr ? static_cast<int64_t>(FAlarmSound->Position()) : int64_t{0};
  };
  FPipeline.PlayerDuration = [this] {
    return FAlarmSound != nullptr ? static_cast<int64_t>(FAlarmSound->Duration()) : int64_t{0};
  };
  FPipeline.ImageProcessesChanged = [this](TRgbEditModes processes) {
    // The boxes show the set; their handlers would only write the same set again.
    FSyncingChecks = true;
    ckbxMotionDiffer->setChecked(processes.Has(TRgbEditMode::smMotionDiffer));
    ckbxExtractClr->setChecked(processes.Has(TRgbEditMode::smExtractColor));
    FSyncingChecks = false;
  };
  FPipeline.AlarmOnChanged = [this](bool armed) { SetAlarmImage(armed); };
  CopyOptionsToPipeline();
}

void TMainForm::BindControls() {
  // The options first, so that every handler below sees them already copied.
  for (QCheckBox* c :
       {ckbxSetDiffClr, ckbxDirectRender, ckbxFitImage, ckbxDilation, ckbxErosion, ckbxRenderDifferOnly})
    connect(c, &QCheckBox::toggled, this, [this] { CopyOptionsToPipeline(); });

  for (QCheckBox* c : {ckbxMotionDiffer, ckbxSelRGB, ckbxSetDiffClr})
    connect(c, &QCheckBox::toggled, this, &TMainForm::ckbxMotionDifferChange);
  for (QCheckBox* c : {ckbxExtractClr, ckbxRenderDifferOnly})
    connect(c, &QCheckBox::toggled, this, &TMainForm::ckbxExtractClrChange);
  connect(ckbxDirectRender, &QCheckBox::toggled, this, &TMainForm::ckbxDirectRenderChange);
  connect(ckbxFitImage, &QCheckBox::toggled, this, &TMainForm::ckbxFitImageChange);

  connect(gnEditModes, &QButtonGroup::idClicked, this, &TMainForm::sbEditModesClrClick);
  for (QSlider* s : {tkbarR, tkbarG, tkbarB})
    connect(s, &QSlider::valueChanged, this, [this, s] { tkbarRGBChange(s); });
  connect(clrBtnColor, &QToolButton::clicked, this, &TMainForm::clrBtnColorClick);
  connect(sbMotionBmpSize, &QToolButton::clicked, this, &TMainForm::sbMotionBmpSizeClick);

  connect(rbMain, &TRenderBoxFmx::mouseDown, this, &TMainForm::rbMainMouseDown);
  connect(rbMain, &TRenderBoxFmx::mouseMove, this, &TMainForm::rbMainMouseMove);

  connect(sbAlarm, &QToolButton::clicked, this, &TMainForm::sbAlarmClick);
  connect(tkbarAlarm, &QSlider::valueChanged, this,
          [this](int v) { FPipeline.SetThreshold(static_cast<float>(v)); });
  connect(sbLoRight, &QToolButton::clicked, this, &TMainForm::sbLoRightClick);
  connect(sbQuillon, &QToolButton::clicked, this, &TMainForm::sbQuillonClick);

  connect(sbCameraOnOff, &QToolButton::clicked, this, &TMainForm::sbCameraOnOffClick);
  connect(sbCameraSide, &QToolButton::clicked, this, &TMainForm::sbCameraSideClick);
  connect(sbResolutions, &QToolButton::clicked, this, &TMainForm::sbResolutionsClick);
  connect(sbQuality, &QToolButton::clicked, this, &TMainForm::sbQualityClick);
  connect(sbTorch, &QToolButton::clicked, this, &TMainForm::sbTorchClick);
  connect(sbLanguage, &QToolButton::clicked, this, &TMainForm::sbLanguageClick);
  connect(sbAlarmVoice, &QToolButton::clicked, this, &TMainForm::sbAlarmVoiceClick);
}

void TMainForm::CopyOptionsToPipeline() {
  TPipelineOptions& o = FPipeline.Options;
  o.SetDiffClr = ckbxSetDiffClr->isChecked();
  o.DirectRender = ckbxDirectRender->isChecked();
  o.FitImage = ckbxFitImage->isChecked();
  o.Dilation = ckbxDilation->isChecked();
  o.Erosion = ckbxErosion->isChecked();
  o.RenderDifferOnly = ckbxRenderDifferOnly->isChecked();
}

void TMainForm::SetAlarmImage(bool armed) {
  sbAlarm->setChecked(armed);
  const int index = armed ? iiAlarmArmed : iiAlarmDisarmed;
  sbAlarm->setProperty("ImageIndex", index);
  sbAlarm->setIcon(ImageListIcon(index));
}

void TMainForm::ApplyMotionBmpSize() {
  FPipeline.ApplyMotionBmpSize();
  Log("SetMotionBmpSize");
  SyncRangesFromPipeline();
}

void TMainForm::SyncRangesFromPipeline() {
  // The bar and the slider count whole pixels. The pipeline's threshold is kept equal to the
  // slider's integer value, so "more pixels than the threshold" means exactly what the user sees.
  // Read first: narrowing the slider's range moves its value, which writes the threshold.
  const int threshold = RoundToInt(FPipeline.Threshold());
  const int lo = RangeEnd(FPipeline.ProgressMin());
  const int hi = RangeEnd(FPipeline.ProgressMax());
  FProgressMaxShown = hi;
  // A bar of 0 to 0 would show Qt's busy animation; without pixels it stays empty instead.
  prgbarDiffer->setRange(lo, std::max(hi, lo + 1));
  prgbarDiffer->setValue(std::clamp(RangeEnd(FPipeline.ProgressValue()), lo, hi));
  tkbarAlarm->setRange(RangeEnd(FPipeline.ThresholdMin()), RangeEnd(FPipeline.ThresholdMax()));
  tkbarAlarm->setPageStep(std::max(1, (tkbarAlarm->maximum() - tkbarAlarm->minimum()) / 20));
  tkbarAlarm->setValue(threshold);
  FPipeline.SetThreshold(static_cast<float>(tkbarAlarm->value()));
}

void TMainForm::OnGetCameraImg(QObject* /*Sender*/, const QString& /*sName*/, TBitmap& getBmp) {
  if (FFormDestroyed || FPipeline.FStopRender) return;
  // A source that learns or changes its size (a video's first frame, another resolution) gets the
  // motion bitmaps sized again from the size last asked for.
  if (FPipeline.FollowCaptureSize(FRequestedMotionSize)) {
    Log("SetMotionBmpSize");
    SyncRangesFromPipeline();
  }
  TBitmap* canvas = rbMain->RenderCanvas();
  if (canvas == nullptr) return;
  FPipeline.OnGetCameraImg(getBmp, *canvas);
  ++FFramesShown;
  ShowFrameResults();
}

void TMainForm::ShowFrameResults() {
  lblInfo1->setText(QString::fromStdString(FPipeline.Info1()));
  lblInfo2->setText(QString::fromStdString(FPipeline.Info2()));
  const int value = RangeEnd(FPipeline.ProgressValue());
  prgbarDiffer->setValue(std::clamp(value, prgbarDiffer->minimum(), std::max(FProgressMaxShown, 0)));
}

void TMainForm::FlashAlarm() {
  const QString text =
      QStringLiteral("ALARM: %1 changed pixels > %2").arg(FPipeline.DifferPixels()).arg(tkbarAlarm->value());
  lblNotice->setText(text);
  FAlarmFlashTimer->start();
  if (FSetup.LogStream != nullptr) {
    std::fprintf(FSetup.LogStream, "QxVovoriRerur: %s\n", qPrintable(text));
    std::fflush(FSetup.LogStream);
  }
}

void TMainForm::ShowNotice(const QString& text) {
  FNotice = text;
  FStatusNotices << text;
  lblNotice->setText(text);
  lblNotice->setToolTip(text);
  if (FSetup.LogStream != nullptr) {
    std::fprintf(FSetup.LogStream, "QxVovoriRerur: %s\n", qPrintable(text));
    std::fflush(FSetup.LogStream);
  }
}

void TMainForm::DoToast(const QString& msg) {
  if (FSetup.Toast)
    FSetup.Toast(msg, kToastMs);
  else
    ::Toast(msg, kToastMs);
}

void TMainForm::StatusBar1Hint(const QString& hint) {
  lblInfo3->setText(LongHint(hint));
}

// --- start-up ---------------------------------------------------------------------------------------

void TMainForm::FormCreate() {
  CreateObjects();
  InitialDefaults();
  LoadSettings();
  CaptureFormLanguage();
  // The count starts at 0, so the first start checks, and then every fifth.
  if (FExecutionCount % 5 == 0) Check_UpdateVersion();
}

void TMainForm::CreateObjects() {
  Log("CreateObjects");
  FAlarmSound = new TAlarmSound(this);
  connect(FAlarmSound, &TAlarmSound::soundUnavailable, this, [this](const QString& why) {
    if (FSoundNoticeShown) return;
    FSoundNoticeShown = true;
    ShowNotice(why.isEmpty() ? QStringLiteral("Sound is unavailable: the alarm is silent.") : why);
  });
  if (FSetup.ConfigureAlarmSound) FSetup.ConfigureAlarmSound(*FAlarmSound);
  // The two motion bitmaps start empty; SetMotionBmpSize sizes them.
  FPipeline.FMotionDetectBmp1 = TBitmap();
  FPipeline.FMotionDetectBmp2 = TBitmap();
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

  FPipeline.FAlphaValue = 100;
  for (int i = 0; i < 3; ++i) {
    FPipeline.FDiffRGBTol[i] = 30;
    FPipeline.FExtractRGBTol[i] = 60;
  }
  FPipeline.FSetDiffClr = 0xFFFF0000;
  FPipeline.FExtractColor = 0xFFC58B6E;

  OpenSource();

  FPipeline.CurMotionBmpSize = FRequestedMotionSize;
  ApplyMotionBmpSize();
  InitialCaption();
  Log("AlarmOn(false)");
  SetAlarmOn(false);
  Log("ImageProcesses(smMotionDiffer)");
  SetImageProcesses(TRgbEditModes{TRgbEditMode::smMotionDiffer});
}

void TMainForm::OpenSource() {
  const TGetTBitmap onFrame = [this](QObject* sender, const QString& name, TBitmap& bmp) {
    OnGetCameraImg(sender, name, bmp);
  };
  if (FSetup.Source) {
    FSourceKeeper = new TSourceKeeper(*FSetup.Source, FSetup.SourceSettings, *FCameraManager, onFrame, this);
    BindSourceKeeper();
    Log("CameraManager.Initial");
    QString error;
    if (!FSourceKeeper->Start(&error))
      ShowNotice(QStringLiteral("Cannot open the source: %1").arg(error));
    else if (FSourceKeeper->UsedDemoFallback())
      ShowNotice(QStringLiteral("No camera found: showing the demo scene"));
    return;
  }
  if (FCameraComponent == nullptr && !FSetup.SourceError.isEmpty())
    ShowNotice(QStringLiteral("Cannot open the source: %1").arg(FSetup.SourceError));
  else if (FSetup.DemoFallback)
    ShowNotice(QStringLiteral("No camera found: showing the demo scene"));
  FCameraManager->OnSourceFailed = [this](const QString& errorText) {
    const bool ended = FCameraComponent != nullptr && FCameraComponent->EndedNormally();
    // No more frames will come: the last picture stays, and the status bar says why.
    ShowNotice(ended ? QStringLiteral("The source has ended")
                     : QStringLiteral("The source failed: %1").arg(errorText));
    if (!ended) DoToast(QStringLiteral("Camera lost"));
  };
  Log("CameraManager.Initial");
  FCameraManager->Initial(FCameraComponent.get(), onFrame);
}

void TMainForm::BindSourceKeeper() {
  // The last picture stays on screen while the source is away; the status bar and a toast say what
  // happened and when it is back.
  connect(FSourceKeeper, &TSourceKeeper::sourceLost, this, [this](const QString& reason) {
    ShowNotice(QStringLiteral("Camera lost: %1").arg(reason));
    DoToast(QStringLiteral("Camera lost"));
  });
  connect(FSourceKeeper, &TSourceKeeper::sourceRetrying, this, [this](double seconds) {
    ShowNotice(QStringLiteral("Camera lost: reconnecting in %1 s").arg(seconds, 0, 'f', 0));
  });
  connect(FSourceKeeper, &TSourceKeeper::sourceRestored, this, [this] {
    ShowNotice(QStringLiteral("Camera is back"));
    DoToast(QStringLiteral("Camera is back"));
  });
  connect(FSourceKeeper, &TSourceKeeper::sourceEnded, this, [this](const QString& reason, bool normal) {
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
  if (!QFileInfo::exists(FSettingsFile)) return;
  const TIniFile ini(QFile::encodeName(FSettingsFile).toStdString());
  FExecutionCount = ini.ReadInteger(kSettingsSection, kExecutionCountKey, 0);
  const int32_t soundId = ini.ReadInteger(kSettingsSection, kSoundIdKey, 1);
  FAlarmSound->FSoundID = soundId;
  Log("SelectAlarmSound(" + std::to_string(soundId) + ")");
  FAlarmSound->SelectAlarmSound(nullptr, soundId);
}

void TMainForm::CaptureFormLanguage() {
  // The language translator captures this window's texts and applies the chosen language here;
  // until it exists the window keeps its English texts.
  Log("CaptureFormLanguage");
}

void TMainForm::OnLanguageSwitch(QObject* /*sender*/, const QString& /*languageFile*/) {}

void TMainForm::Check_UpdateVersion() {
  // The update manager checks the maker's site for a newer release here; not part of this build.
  Log("Check_UpdateVersion");
}

int32_t TMainForm::SoundID() const {
  return FAlarmSound != nullptr ? FAlarmSound->FSoundID : 1;
}

// --- release ------------------------------------------------------------------------------------------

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
  if (!ini.UpdateFile())
    ShowNotice(
        QStringLiteral("Cannot write the settings file %1").arg(QDir::toNativeSeparators(FSettingsFile)));
}

void TMainForm::FreeObjects() {
  Log("FreeObjects");
  FPipeline.FStopRender = true;
  Log("CameraManager.Finalize");
  if (FSourceKeeper != nullptr)
    FSourceKeeper->Stop();  // Finalize, and the component freed
  else
    FCameraManager->Finalize();
  FCameraManager->SetOnGetBitmap(nullptr);
  FCameraManager->OnSourceFailed = nullptr;
  if (FAlarmSound != nullptr) {
    Log("StopAlarmSound");
    FAlarmSound->StopAlarmSound();
    FAlarmSound->Clear();
    TAlarmSound* sound = FAlarmSound;
    FAlarmSound = nullptr;
    delete sound;
  }
  FPipeline.FMotionDetectBmp1 = TBitmap();
  FPipeline.FMotionDetectBmp2 = TBitmap();
}

// --- keys ---------------------------------------------------------------------------------------------

void TMainForm::keyReleaseEvent(QKeyEvent* event) {
  // The hardware back key steps one tab to the left; on the first tab it is left to the toolkit.
  if (event->key() == Qt::Key_Back && tcMain->currentIndex() > 0) {
    tcMain->setCurrentIndex(tcMain->currentIndex() - (1 % tcMain->count()));
    event->accept();
    return;
  }
  QMainWindow::keyReleaseEvent(event);
}

// --- edit modes and colour tools ----------------------------------------------------------------------

void TMainForm::sbEditModesClrClick(int tag) {
  if (tag < 0 || tag > 2) return;
  SetRgbEditMode(static_cast<TRgbEditMode>(tag));
}

void TMainForm::SetRgbEditMode(TRgbEditMode Value) {
  FRgbEditMode = Value;
  if (Value == TRgbEditMode::smMotionDiffer) {
    ckbxMotionDiffer->setChecked(true);
    sbMotionDiffer->setChecked(true);
  } else if (Value == TRgbEditMode::smExtractColor) {
    ckbxExtractClr->setChecked(true);
    sbExtractClr->setChecked(true);
  }
  // An armed alarm keeps motion detection on whatever mode is chosen (closing the side panel
  // re-applies the mode): otherwise the alarm button would show armed while nothing could fire.
  TRgbEditModes processes{Value};
  if (AlarmOn() && ImageProcesses().Has(TRgbEditMode::smMotionDiffer))
    processes = processes.With(TRgbEditMode::smMotionDiffer);
  SetImageProcesses(processes);
  loSetRGB->setVisible(Value == TRgbEditMode::smMotionDiffer || Value == TRgbEditMode::smExtractColor);
  loMotionImgPrc->setVisible(Value == TRgbEditMode::smMotionDiffer);
  LoadRgbEditValues(Value);
}

void TMainForm::LoadRgbEditValues(TRgbEditMode mode) {
  const uint8_t* tol = nullptr;
  TAlphaColor color = 0;
  if (mode == TRgbEditMode::smMotionDiffer) {
    tol = FPipeline.FDiffRGBTol;
    color = FPipeline.FSetDiffClr;
  } else if (mode == TRgbEditMode::smExtractColor) {
    tol = FPipeline.FExtractRGBTol;
    color = FPipeline.FExtractColor;
  } else {
    return;
  }
  // Each bar reads the tolerance as it is when its turn comes: with "Lock" checked, loading R sets
  // all three tolerances to red, and G and B then load that same value.
  tkbarR->setValue(tol[0]);
  tkbarG->setValue(tol[1]);
  tkbarB->setValue(tol[2]);
  SetActColor(color);
}

void TMainForm::tkbarRGBChange(QObject* Sender) {
  auto* slider = qobject_cast<QSlider*>(Sender);
  if (slider == nullptr) return;
  const auto v = static_cast<uint8_t>(std::clamp(slider->value(), 0, 255));
  const uint8_t flags =
      ckbxSelRGB->isChecked() ? 7 : static_cast<uint8_t>(1u << slider->property("Tag").toInt());
  SetRgbTolerance(flags, v);
}

void TMainForm::SetRgbTolerance(uint8_t flags, uint8_t v) {
  lblRgbValue->setText(QString::number(v));
  QSlider* sliders[3] = {tkbarR, tkbarG, tkbarB};
  for (int c = 0; c < 3; ++c)
    if (flags & (1u << c)) sliders[c]->setValue(v);
  uint8_t* tol = nullptr;
  if (FRgbEditMode == TRgbEditMode::smMotionDiffer)
    tol = FPipeline.FDiffRGBTol;
  else if (FRgbEditMode == TRgbEditMode::smExtractColor)
    tol = FPipeline.FExtractRGBTol;
  if (tol == nullptr) return;
  for (int c = 0; c < 3; ++c)
    if (flags & (1u << c)) tol[c] = v;
}

void TMainForm::SetActColor(TAlphaColor c) {
  FActColor = c;
  clrBtnColor->setIcon(ColorSwatch(c));
  clrBtnColor->setProperty("Color", static_cast<uint>(c));
  lblRValue->setText(QString::asprintf("R: %d / %X", ColorRed(c), ColorRed(c)));
  lblGValue->setText(QString::asprintf("G: %d / %X", ColorGreen(c), ColorGreen(c)));
  lblBValue->setText(QString::asprintf("B: %d / %X", ColorBlue(c), ColorBlue(c)));
}

void TMainForm::clrBtnColorClick() {
  const QString caption = QStringLiteral("%1 %2").arg(Word(ActionWords[8]), Word(NounWords[17]));
  TAlphaColor chosen = FActColor;
  bool ok = false;
  if (FSetup.ColorDialog) {
    ok = FSetup.ColorDialog(caption, FActColor, chosen);
  } else {
    const QColor initial(ColorRed(FActColor), ColorGreen(FActColor), ColorBlue(FActColor),
                         AlphaOf(FActColor));
    const QColor c = QColorDialog::getColor(initial, this, caption, QColorDialog::ShowAlphaChannel);
    ok = c.isValid();
    if (ok) chosen = MakeAlphaColor(c.alpha(), c.red(), c.green(), c.blue());
  }
  if (ok) OnColorSelected(this, chosen);
}

void TMainForm::OnColorSelected(QObject* /*Sender*/, TAlphaColor c) {
  SetActColor(c);
  if (FRgbEditMode == TRgbEditMode::smMotionDiffer)
    FPipeline.FSetDiffClr = c;
  else if (FRgbEditMode == TRgbEditMode::smExtractColor)
    FPipeline.FExtractColor = c;
}

std::optional<TAlphaColor> TMainForm::GetPixels(TBitmap& bmp, int X, int Y) {
  if (X < 0 || Y < 0 || X >= bmp.Width() || Y >= bmp.Height()) return std::nullopt;
  if (PixelFormatStorageBytes(bmp.PixelFormat()) != 4) return std::nullopt;
  TBitmapData data;
  if (!bmp.Map(TMapAccess::Read, data)) return std::nullopt;
  TAlphaColor c = 0;
  std::memcpy(&c, data.GetScanline(Y) + static_cast<ptrdiff_t>(X) * 4, sizeof c);
  bmp.Unmap(data);
  return c;
}

void TMainForm::rbMainMouseDown(Qt::MouseButton /*button*/, TMouseShift /*shift*/, float X, float Y) {
  if (FRgbEditMode != TRgbEditMode::smExtractColor) return;
  TBitmap* canvas = rbMain->RenderCanvas();
  if (canvas == nullptr) return;
  if (const auto c = GetPixels(*canvas, RoundToInt(X), RoundToInt(Y))) OnColorSelected(this, *c);
}

void TMainForm::rbMainMouseMove(TMouseShift shift, float X, float Y) {
  if (FRgbEditMode != TRgbEditMode::smExtractColor || !shift.Has(Qt::LeftButton)) return;
  TBitmap* canvas = rbMain->RenderCanvas();
  if (canvas == nullptr) return;
  if (const auto c = GetPixels(*canvas, RoundToInt(X), RoundToInt(Y))) OnColorSelected(this, *c);
}

// --- the side panel ------------------------------------------------------------------------------------

int TMainForm::SidePanelWidth() const {
  return loRight0->maximumWidth();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* e) {
  if (watched == loRight0 && e->type() == QEvent::Resize)
    tcMain->setGeometry(0, 0, std::max(loRight0->width(), kSidePanelOpenWidth), loRight0->height());
  return QMainWindow::eventFilter(watched, e);
}

void TMainForm::AnimateSidePanel(bool collapse) {
  if (FAnimating || FFormDestroyed) return;
  Log(collapse ? "AnimateSidePanel(collapse)" : "AnimateSidePanel(expand)");
  FAnimating = true;
  FPipeline.FStopRender = true;

  QVariantAnimation animation;
  animation.setStartValue(SidePanelWidth());
  animation.setEndValue(collapse ? kSidePanelClosedWidth : kSidePanelOpenWidth);
  animation.setDuration(std::max(FSetup.SidePanelAnimationMs, 1));
  animation.setEasingCurve(QEasingCurve::Linear);
  connect(&animation, &QVariantAnimation::valueChanged, loRight0,
          [this](const QVariant& v) { loRight0->setFixedWidth(v.toInt()); });
  QEventLoop wait;
  connect(&animation, &QVariantAnimation::finished, &wait, &QEventLoop::quit);
  animation.start();
  // Messages keep flowing while the panel moves; frames arriving meanwhile are dropped.
  if (animation.state() == QAbstractAnimation::Running) wait.exec();
  loRight0->setFixedWidth(collapse ? kSidePanelClosedWidth : kSidePanelOpenWidth);

  FAnimating = false;
  // The window may have been closed while the panel moved: then nothing is left to show.
  if (FFormDestroyed) return;
  SetRgbEditMode(FRgbEditMode);
  FPipeline.FStopRender = false;
  rbMain->Render();
}

void TMainForm::sbLoRightClick() {
  if (FAnimating) return;
  const bool open = SidePanelWidth() > kSidePanelClosedWidth;
  if (!open && ImageProcesses().Has(TRgbEditMode::smMotionDiffer)) {
    FRgbEditMode = TRgbEditMode::smMotionDiffer;
    ckbxMotionDiffer->setChecked(true);
    ckbxSetDiffClr->setChecked(true);
  }
  AnimateSidePanel(open);
}

// --- motion bitmap size ----------------------------------------------------------------------------------

void TMainForm::sbMotionBmpSizeClick() {
  Select_MotionBmpSize();
}

void TMainForm::Select_MotionBmpSize() {
  QStringList items;
  for (const TMotionSize& s : MotionBmpSizes)
    items << QStringLiteral("%1 x %2").arg(s.Width).arg(s.Height);
  const QString caption =
      QStringLiteral("%1 %2 %3.")
          .arg(Word(ActionWords[8]), QStringLiteral("Motion Detect"), QStringLiteral("Bmp Size"));
  TSetIntegerProc onOk = [this](QObject* sender, int32_t index) { OnMotionBmpSizeSelected(sender, index); };
  if (FSetup.ListDialog)
    FSetup.ListDialog(caption, items, onOk);
  else
    ShowListBoxDialog(caption, items, onOk, false, nullptr);
}

void TMainForm::OnMotionBmpSizeSelected(QObject* /*Sender*/, int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(MotionBmpSizes.size())) return;
  FRequestedMotionSize = MotionBmpSizes[static_cast<size_t>(index)];
  FPipeline.CurMotionBmpSize = FRequestedMotionSize;
  ApplyMotionBmpSize();
  DoToast(QStringLiteral("Motion Bmp : %1 x %2")
              .arg(FPipeline.CurMotionBmpSize.Width)
              .arg(FPipeline.CurMotionBmpSize.Height));
}

// --- check boxes -------------------------------------------------------------------------------------------

void TMainForm::ckbxMotionDifferChange() {
  if (FSyncingChecks) return;
  const TRgbEditModes p = ImageProcesses();
  SetImageProcesses(ckbxMotionDiffer->isChecked() ? p.With(TRgbEditMode::smMotionDiffer)
                                                  : p.Without(TRgbEditMode::smMotionDiffer));
}

void TMainForm::ckbxExtractClrChange() {
  if (FSyncingChecks) return;
  const TRgbEditModes p = ImageProcesses();
  SetImageProcesses(ckbxExtractClr->isChecked() ? p.With(TRgbEditMode::smExtractColor)
                                                : p.Without(TRgbEditMode::smExtractColor));
  rbMain->Render();
}

void TMainForm::ckbxDirectRenderChange() {
  if (ckbxDirectRender->isChecked()) {
    SetImageProcesses(TRgbEditModes{});
  } else {
    // The direct path gave the render bitmap the frame's size: match it to the box again.
    bool reallocated = false;
    rbMain->UpdateBitmapSize(reallocated);
  }
  // The processes stay empty until a stage is switched on again: say so, above all when armed.
  if (!ImageProcesses().Has(TRgbEditMode::smMotionDiffer))
    ShowNotice(AlarmOn() ? QStringLiteral("Motion detection is off: the armed alarm cannot fire until "
                                          "\"Motion\" is ticked again.")
                         : QStringLiteral("Motion detection is off: tick \"Motion\" to switch it on."));
}

void TMainForm::ckbxFitImageChange() {
  if (ckbxFitImage->isChecked()) {
    bool reallocated = false;
    rbMain->UpdateBitmapSize(reallocated);
  }
}

// --- buttons -----------------------------------------------------------------------------------------------

void TMainForm::sbAlarmClick() {
  SetAlarmOn(!AlarmOn());
}

void TMainForm::sbCameraOnOffClick() {
  FCameraManager->SetCameraActive(!FCameraManager->CameraActive());
}

void TMainForm::sbCameraSideClick() {
  FCameraManager->SwitchSide();
}

void TMainForm::sbResolutionsClick() {
  FCameraManager->Select_CameraResolution();
}

void TMainForm::sbQualityClick() {
  FCameraManager->Select_CameraQuality();
}

void TMainForm::sbTorchClick() {
  FCameraManager->Select_CameraTorch();
}

void TMainForm::sbLanguageClick() {
  // The language list of the translator opens here; until it exists there is nothing to choose.
  Log("SelectLanguage");
}

void TMainForm::sbAlarmVoiceClick() {
  if (FAlarmSound != nullptr) FAlarmSound->Select_AlarmVoice();
}

void TMainForm::sbQuillonClick() {
  ShellOpen(QString::fromLatin1(kQuillonHomePage));
  ShellOpen(QString::fromLatin1(kQuillonProductPage));
}
