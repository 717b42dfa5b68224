/*
 * Builds the main window around one motion alarm (source, camera manager, pipeline and sound), the
 * same one headless mode runs. The constructor creates the alarm first, then the widgets, then the
 * links from the pipeline's signals to the widgets, then the links from the controls to their
 * handlers. The pipeline holds the state and the widgets mirror it: option boxes are copied into
 * the pipeline settings on each toggle, and the bar and slider are set from the pipeline's ranges.
 * In the status bar, lblInfo1 and lblInfo2 show per-frame statistics, lblInfo3 shows hints, and
 * lblNotice shows notices, which an alarm flash briefly replaces.
 */
#include "app/MainForm.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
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
#include "app/MainFormShared.h"
#include "app/MainFormStyle.h"
#include "app/MotionAlarm.h"
#include "camera/QxCameraManager.h"
#include "lang/LanguageTranslater.h"
#include "platform/IniFile.h"
#include "platform/TickCount.h"
#include "ui/FmxToastForm.h"
#include "update/MakerSite.h"
#include "util/MscUtility.h"
#include "words/WordTables.h"

// The icons live in the program's resources (assets/icons.qrc); naming the resource here makes the
// linker keep it when it comes from a static library.
static void InitIconResources() {
  Q_INIT_RESOURCE(icons);
}

namespace {

using namespace mainform;

// A hint may be "short|long". The tool tip gets the part before the bar. The status tip gets the
// whole hint, which event() cuts down to the long part for lblInfo3. For example, "Torch|Switch
// the torch" shows "Torch" as the tip and "Switch the torch" in the status bar.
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
  // The image index is stored even when it is -1 (no icon), so every button carries it.
  // SetAlarmImage rewrites it together with the icon.
  b->setProperty("ImageIndex", imageIndex);
  if (imageIndex >= 0) {
    b->setIcon(ImageListIcon(imageIndex));
    b->setIconSize(QSize(32, 32));
    // An empty text gives an icon-only button; any text is placed under the icon.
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
  // Tag is the channel number passed by BuildSettingsTab: 0 for R, 1 for G, 2 for B.
  s->setProperty("Tag", tag);
  return s;
}

}  // namespace

QIcon mainform::ColorSwatch(TAlphaColor c) {
  // The 56x56 size matches clrBtnColor's icon size, so the swatch is never scaled.
  QPixmap pm(56, 56);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setPen(QPen(QColor(0x8a, 0x8a, 0x8a), 1));
  p.setBrush(QColor(RedOf(c), GreenOf(c), BlueOf(c), AlphaOf(c)));
  // The 0.5 offset puts the 1-pixel grey pen on pixel centres, so the border stays sharp. The fill
  // keeps the colour's own alpha, and the transparent corners show through.
  p.drawRoundedRect(QRectF(0.5, 0.5, 55, 55), 4, 4);
  return QIcon(pm);
}

using namespace mainform;

// --- construction ---------------------------------------------------------------------------------

TMainForm::TMainForm(TMainFormSetup setup, QWidget* parent) : QMainWindow(parent), FSetup(std::move(setup)) {
  // Runs before BuildControls, which makes the first ImageListIcon calls from the resources.
  InitIconResources();
  // The motion alarm: source, camera manager, pipeline and sound, as headless mode has them.
  TMotionAlarmSetup alarm;
  alarm.Settings = FSetup.Settings;
  alarm.Source = FSetup.Source;
  alarm.SourceSettings = FSetup.SourceSettings;
  // The component is moved out of FSetup, so FSetup.CameraComponent is empty afterwards;
  // CameraComponent1() reaches it through the alarm instead.
  alarm.Component = std::move(FSetup.CameraComponent);
  alarm.CameraManager = FSetup.CameraManager;
  alarm.WithSound = true;
  alarm.Tick = FSetup.Tick;
  // Parented to the window, so Qt deletes the alarm only after the destructor's body (FormDestroy)
  // has run.
  FAlarm = new TMotionAlarm(std::move(alarm), this);
  FCameraManager = &FAlarm->CameraManager();
  // An empty SettingsFile in the setup falls back to SettingsFileName().
  FSettingsFile = FSetup.SettingsFile.isEmpty() ? SettingsFileName() : FSetup.SettingsFile;

  setObjectName(QStringLiteral("MainForm"));
  setStyleSheet(MainFormStyleSheet());
  // The form's client area; main() shows the window maximised.
  resize(375, 480);
  // Below this the side panel's controls would overlap and the colour button shrink to a strip.
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  // The order matters. BuildControls creates rbMain and the boxes; BindPipeline uses rbMain and
  // reads the boxes through CopyOptionsToPipeline; BindControls then wires the controls to
  // handlers.
  BuildControls();
  BindPipeline();
  BindControls();
  FormCreate();
}

TMainForm::~TMainForm() {
  FormDestroy();
}

TCameraComponent* TMainForm::CameraComponent1() const {
  return FAlarm->Component();
}

TSourceKeeper* TMainForm::SourceKeeper() const {
  return FAlarm->Keeper();
}

bool TMainForm::AlarmOn() const {
  return FAlarm->Pipeline().AlarmOn();
}

void TMainForm::SetAlarmOn(bool value) {
  FAlarm->Pipeline().SetAlarmOn(value);
}

TRgbEditModes TMainForm::ImageProcesses() const {
  return FAlarm->Pipeline().ImageProcesses();
}

void TMainForm::SetImageProcesses(TRgbEditModes value) {
  FAlarm->Pipeline().SetImageProcesses(value);
}

QString TMainForm::CaptionFor(const QString& executablePath) {
  // completeBaseName drops only the last suffix. For example, "/opt/QxVovoriRerur.bin" gives
  // "QxVovoriRerur ( " + PlatformName() + " )".
  return QStringLiteral("%1 ( %2 )").arg(QFileInfo(executablePath).completeBaseName(), PlatformName());
}

QString TMainForm::LongHint(const QString& hint) {
  // The split happens at the first bar only: "A|B|C" gives "B|C", and a hint without a bar is
  // returned whole.
  const qsizetype bar = hint.indexOf(QLatin1Char('|'));
  return bar < 0 ? hint : hint.mid(bar + 1);
}

QString TMainForm::ShortHint(const QString& hint) {
  // Gives the text before the first bar: "A|B|C" gives "A", and a hint without a bar is returned
  // whole.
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

  // Starts with the disarmed icon; SetAlarmImage swaps the icon whenever the pipeline reports
  // alarmOnChanged.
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
  // These are placeholder ranges until SyncRangesFromPipeline sets the real ones. The bar uses
  // 0..1 because 0..0 would show Qt's busy animation.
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
  // The window opens on the Misc tab (index 1).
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
  // Exclusive, so exactly one mode button is checked. The ids 0, 1 and 2 also go into each
  // button's Tag, and idClicked hands the id to sbEditModesClrClick.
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
  // Rows start at 1 because row 0 holds the Lock box and the value label. The name is read at r-1.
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
  // Row 4 holds the colour button across columns 0 and 1, with the three value labels stacked in
  // column 2.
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
    // Three columns per row: i/3 gives the row and i%3 the column. The five buttons fill row 0
    // with on/off, side and resolutions, and row 1 with quality and torch.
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
  // The stretch factor of 1 lets the notice take the space the three fixed labels leave.
  StatusBar1->addWidget(lblNotice, 1);
  setStatusBar(StatusBar1);

  FAlarmFlashTimer = new QTimer(this);
  FAlarmFlashTimer->setSingleShot(true);
  FAlarmFlashTimer->setInterval(kAlarmFlashMs);
  // Single shot: when it fires, lblNotice shows the last notice (FNotice) again. FlashAlarm
  // restarts it on each alarm, so the flash lasts kAlarmFlashMs after the last alarm.
  connect(FAlarmFlashTimer, &QTimer::timeout, this, [this] { lblNotice->setText(FNotice); });
}

bool TMainForm::event(QEvent* e) {
  // Every control's hint reaches the window as a status tip: it goes to lblInfo3 (the status bar's
  // own message line would hide the statistics labels).
  if (e->type() == QEvent::StatusTip) {
    StatusBar1Hint(static_cast<QStatusTipEvent*>(e)->tip());
    // Consumed here, so QMainWindow never puts the tip into the status bar's message line.
    return true;
  }
  return QMainWindow::event(e);
}

// --- the pipeline and the controls -----------------------------------------------------------------

void TMainForm::BindPipeline() {
  // The canvas callback gives no canvas once the form is marked destroyed, so the pipeline gets no
  // pointer into a render box being torn down.
  FAlarm->SetCanvas([this]() -> TBitmap* { return FFormDestroyed ? nullptr : rbMain->RenderCanvas(); });
  // Connected with rbMain as the receiver, so the connection ends when rbMain is deleted.
  connect(FAlarm, &TMotionAlarm::renderRequested, rbMain, [this] { rbMain->Render(); });
  connect(FAlarm, &TMotionAlarm::alarmRequested, this, [this] {
    // FAlarmRequests counts every request the alarm decision makes, including repeats during one
    // flash.
    ++FAlarmRequests;
    FlashAlarm();
  });
  connect(FAlarm, &TMotionAlarm::imageProcessesChanged, this, [this](TRgbEditModes processes) {
    // The boxes show the set; their handlers would only write the same set again.
    FSyncingChecks = true;
    ckbxMotionDiffer->setChecked(processes.Has(TRgbEditMode::smMotionDiffer));
    ckbxExtractClr->setChecked(processes.Has(TRgbEditMode::smExtractColor));
    FSyncingChecks = false;
  });
  connect(FAlarm, &TMotionAlarm::alarmOnChanged, this, [this](bool armed) { SetAlarmImage(armed); });
  connect(FAlarm, &TMotionAlarm::motionSizeFollowed, this, [this] {
    Log("SetMotionBmpSize");
    SyncRangesFromPipeline();
  });
  connect(FAlarm, &TMotionAlarm::frameProcessed, this, [this] {
    ++FFramesShown;
    ShowFrameResults();
  });
  CopyOptionsToPipeline();
}

void TMainForm::BindControls() {
  // The options first, so that every handler below sees them already copied.
  for (QCheckBox* c :
       {ckbxSetDiffClr, ckbxDirectRender, ckbxFitImage, ckbxDilation, ckbxErosion, ckbxRenderDifferOnly})
    connect(c, &QCheckBox::toggled, this, [this] { CopyOptionsToPipeline(); });

  // ckbxSetDiffClr also has a CopyOptionsToPipeline connection made above. Qt calls slots in
  // connection order, so the copy runs before ckbxMotionDifferChange.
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
  // The threshold always takes the slider's integer value, matching what SyncRangesFromPipeline
  // keeps.
  connect(tkbarAlarm, &QSlider::valueChanged, this,
          [this](int v) { FAlarm->Pipeline().SetThreshold(static_cast<float>(v)); });
  connect(sbLoRight, &QToolButton::clicked, this, &TMainForm::sbLoRightClick);
  connect(sbQuillon, &QToolButton::clicked, this, &TMainForm::sbQuillonClick);

  connect(sbCameraOnOff, &QToolButton::clicked, this, &TMainForm::sbCameraOnOffClick);
  connect(sbCameraSide, &QToolButton::clicked, this, &TMainForm::sbCameraSideClick);
  connect(sbResolutions, &QToolButton::clicked, this, &TMainForm::sbResolutionsClick);
  connect(sbQuality, &QToolButton::clicked, this, &TMainForm::sbQualityClick);
  connect(sbTorch, &QToolButton::clicked, this, &TMainForm::sbTorchClick);
  connect(sbLanguage, &QToolButton::clicked, this, &TMainForm::sbLanguageClick);
  connect(sbAlarmVoice, &QToolButton::clicked, this, &TMainForm::sbAlarmVoiceClick);

  // Touch gestures on the side panel's tabs are named in a toast (tcMainGesture).
  for (Qt::GestureType g : {Qt::TapAndHoldGesture, Qt::PanGesture, Qt::PinchGesture, Qt::SwipeGesture})
    tcMain->grabGesture(g);
  tcMain->installEventFilter(this);
}

void TMainForm::CopyOptionsToPipeline() {
  // Starts from the pipeline's current settings and overwrites only the six option flags, so every
  // other setting is kept when it is written back.
  TPipelineSettings settings = FAlarm->Pipeline().Settings();
  TPipelineOptions& o = settings.Options;
  o.SetDiffClr = ckbxSetDiffClr->isChecked();
  o.DirectRender = ckbxDirectRender->isChecked();
  o.FitImage = ckbxFitImage->isChecked();
  o.Dilation = ckbxDilation->isChecked();
  o.Erosion = ckbxErosion->isChecked();
  o.RenderDifferOnly = ckbxRenderDifferOnly->isChecked();
  FAlarm->Pipeline().SetSettings(settings);
}

void TMainForm::SetAlarmImage(bool armed) {
  sbAlarm->setChecked(armed);
  const int index = armed ? iiAlarmArmed : iiAlarmDisarmed;
  sbAlarm->setProperty("ImageIndex", index);
  sbAlarm->setIcon(ImageListIcon(index));
}

void TMainForm::ApplyMotionBmpSize() {
  FAlarm->SetRequestedMotionSize(FAlarm->RequestedMotionSize());
  Log("SetMotionBmpSize");
  SyncRangesFromPipeline();
}

void TMainForm::SyncRangesFromPipeline() {
  // The bar and the slider count whole pixels. The pipeline's threshold is kept equal to the
  // slider's integer value, so "more pixels than the threshold" means exactly what the user sees.
  // Read first: narrowing the slider's range moves its value, which writes the threshold.
  const int threshold = RoundToInt(FAlarm->Pipeline().Threshold());
  const int lo = RangeEnd(FAlarm->Pipeline().ProgressMin());
  const int hi = RangeEnd(FAlarm->Pipeline().ProgressMax());
  // Kept for ShowFrameResults, which clamps per-frame values to this, not to the bar's maximum
  // (which may be lo+1).
  FProgressMaxShown = hi;
  // A bar of 0 to 0 would show Qt's busy animation; without pixels it stays empty instead.
  prgbarDiffer->setRange(lo, std::max(hi, lo + 1));
  // The clamp uses hi, not the widened maximum, so with no pixels (0..0) the value stays at 0.
  prgbarDiffer->setValue(std::clamp(RangeEnd(FAlarm->Pipeline().ProgressValue()), lo, hi));
  tkbarAlarm->setRange(RangeEnd(FAlarm->Pipeline().ThresholdMin()),
                       RangeEnd(FAlarm->Pipeline().ThresholdMax()));
  // The page step is a twentieth of the span, at least 1. A span of 1000 gives 50; a span of 10
  // gives 10/20 = 0, raised to 1.
  tkbarAlarm->setPageStep(std::max(1, (tkbarAlarm->maximum() - tkbarAlarm->minimum()) / 20));
  tkbarAlarm->setValue(threshold);
  // setValue clamps into the new range, and the threshold is written back from the result. For
  // example, a threshold of 500 with a range of 0..300 becomes 300.
  FAlarm->Pipeline().SetThreshold(static_cast<float>(tkbarAlarm->value()));
}

void TMainForm::ShowFrameResults() {
  lblInfo1->setText(QString::fromStdString(FAlarm->Pipeline().Info1()));
  lblInfo2->setText(QString::fromStdString(FAlarm->Pipeline().Info2()));
  const int value = RangeEnd(FAlarm->Pipeline().ProgressValue());
  // The upper bound is the pipeline maximum recorded at the last sync, never below 0.
  prgbarDiffer->setValue(std::clamp(value, prgbarDiffer->minimum(), std::max(FProgressMaxShown, 0)));
}

void TMainForm::FlashAlarm() {
  // The slider value shown equals the pipeline threshold, since SyncRangesFromPipeline and the
  // slider handler keep them equal.
  const QString text = QStringLiteral("ALARM: %1 changed pixels > %2")
                           .arg(FAlarm->Pipeline().DifferPixels())
                           .arg(tkbarAlarm->value());
  // This overwrites the notice without changing FNotice; the flash timer puts FNotice back.
  lblNotice->setText(text);
  FAlarmFlashTimer->start();
  if (FSetup.LogStream != nullptr) {
    std::fprintf(FSetup.LogStream, "QxVovoriRerur: %s\n", qPrintable(text));
    std::fflush(FSetup.LogStream);
  }
}

void TMainForm::ShowNotice(const QString& text) {
  // FNotice is what the label returns to after an alarm flash. FStatusNotices keeps every notice
  // in order.
  FNotice = text;
  FStatusNotices << text;
  lblNotice->setText(text);
  // The label may be cut off (its width policy is Ignored), so the tool tip holds the full text.
  lblNotice->setToolTip(text);
  if (FSetup.LogStream != nullptr) {
    std::fprintf(FSetup.LogStream, "QxVovoriRerur: %s\n", qPrintable(text));
    std::fflush(FSetup.LogStream);
  }
}

void TMainForm::DoToast(const QString& msg) {
  // A Toast given in the setup replaces the global ::Toast; both get kToastMs.
  if (FSetup.Toast)
    FSetup.Toast(msg, kToastMs);
  else
    ::Toast(msg, kToastMs);
}

void TMainForm::StatusBar1Hint(const QString& hint) {
  lblInfo3->setText(LongHint(hint));
}

// --- keys ---------------------------------------------------------------------------------------------

void TMainForm::keyReleaseEvent(QKeyEvent* event) {
  // The hardware back key steps one tab to the left; on the first tab it goes on to Qt's own handling.
  if (event->key() == Qt::Key_Back && tcMain->currentIndex() > 0) {
    // The step is 1 here: a current index above 0 means there are at least two tabs, and 1 % count
    // is then 1.
    tcMain->setCurrentIndex(tcMain->currentIndex() - (1 % tcMain->count()));
    event->accept();
    return;
  }
  QMainWindow::keyReleaseEvent(event);
}

// --- buttons -----------------------------------------------------------------------------------------------

void TMainForm::sbAlarmClick() {
  // Only the pipeline is changed here. The button's check state and icon follow through
  // alarmOnChanged and SetAlarmImage.
  SetAlarmOn(!AlarmOn());
}

void TMainForm::sbLanguageClick() {
  Log("SelectLanguage");
  // Without a translator the click is only logged.
  if (FTranslator != nullptr) FTranslator->SelectLanguage(this);
}

void TMainForm::sbQuillonClick() {
  // Each page in maker::kMakerPages gets its own ShellOpen call, in list order.
  for (const char* page : maker::kMakerPages)
    ShellOpen(QString::fromLatin1(page));
}
