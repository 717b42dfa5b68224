// The main window's edit modes and colour tools: the mode buttons, the tolerance sliders, the colour
// button and picking colours from the picture, the side panel, the motion bitmap size list, the
// process check boxes and the side panel's gestures.
#include "app/MainForm.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGestureEvent>
#include <QLabel>
#include <QMetaEnum>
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
#include "platform/IniFile.h"
#include "ui/ColorSelectForm.h"
#include "ui/FmxListBoxForm.h"
#include "util/MscUtility.h"
#include "words/WordTables.h"

using namespace mainform;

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
  // The settings are read again for each bar: setting one bar changes them (under "Lock" all three).
  const auto tolerance = [this, mode](int channel) {
    const TPipelineSettings& s = FAlarm->Pipeline().Settings();
    return mode == TRgbEditMode::smMotionDiffer ? s.DiffRGBTol[channel] : s.ExtractRGBTol[channel];
  };
  TAlphaColor color = 0;
  if (mode == TRgbEditMode::smMotionDiffer) {
    color = FAlarm->Pipeline().Settings().SetDiffClr;
  } else if (mode == TRgbEditMode::smExtractColor) {
    color = FAlarm->Pipeline().Settings().ExtractColor;
  } else {
    return;
  }
  // Each bar reads the tolerance as it is when its turn comes: with "Lock" checked, loading R sets
  // all three tolerances to red, and G and B then load that same value.
  tkbarR->setValue(tolerance(0));
  tkbarG->setValue(tolerance(1));
  tkbarB->setValue(tolerance(2));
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
  TPipelineSettings settings = FAlarm->Pipeline().Settings();
  std::array<uint8_t, 3>* tol = nullptr;
  if (FRgbEditMode == TRgbEditMode::smMotionDiffer)
    tol = &settings.DiffRGBTol;
  else if (FRgbEditMode == TRgbEditMode::smExtractColor)
    tol = &settings.ExtractRGBTol;
  if (tol == nullptr) return;
  for (int c = 0; c < 3; ++c)
    if (flags & (1u << c)) (*tol)[static_cast<size_t>(c)] = v;
  FAlarm->Pipeline().SetSettings(settings);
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
  const QString caption =
      QStringLiteral("%1 %2").arg(WordText(TWordTable::Action, 8), WordText(TWordTable::Noun, 17));
  // The live updates are previews: Cancel puts back the colours the window had before.
  const TAlphaColor actBefore = FActColor;
  const TPipelineSettings before = FAlarm->Pipeline().Settings();
  TAlphaColor chosen = FActColor;
  TGetColorProc live = [this](QObject* sender, TAlphaColor c) { OnColorSelected(sender, c); };
  const bool ok = FSetup.ColorDialog ? FSetup.ColorDialog(caption, chosen, live)
                                     : ShowColorSelectDialog(caption, chosen, live);
  if (FFormDestroyed) return;
  if (ok) {
    OnColorSelected(this, chosen);
    return;
  }
  SetActColor(actBefore);
  TPipelineSettings settings = FAlarm->Pipeline().Settings();
  settings.SetDiffClr = before.SetDiffClr;
  settings.ExtractColor = before.ExtractColor;
  FAlarm->Pipeline().SetSettings(settings);
}

void TMainForm::OnColorSelected(QObject* /*Sender*/, TAlphaColor c) {
  SetActColor(c);
  TPipelineSettings settings = FAlarm->Pipeline().Settings();
  if (FRgbEditMode == TRgbEditMode::smMotionDiffer)
    settings.SetDiffClr = c;
  else if (FRgbEditMode == TRgbEditMode::smExtractColor)
    settings.ExtractColor = c;
  FAlarm->Pipeline().SetSettings(settings);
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

int TMainForm::SidePanelWidth() const {
  return loRight0->maximumWidth();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* e) {
  if (watched == tcMain && e->type() == QEvent::Gesture && tcMainGesture(static_cast<QGestureEvent*>(e)))
    return true;
  if (watched == loRight0 && e->type() == QEvent::Resize)
    tcMain->setGeometry(0, 0, std::max(loRight0->width(), kSidePanelOpenWidth), loRight0->height());
  return QMainWindow::eventFilter(watched, e);
}

void TMainForm::AnimateSidePanel(bool collapse) {
  if (FAnimating || FFormDestroyed) return;
  Log(collapse ? "AnimateSidePanel(collapse)" : "AnimateSidePanel(expand)");
  FAnimating = true;
  // Frames arriving while the panel moves are dropped.
  FAlarm->Pipeline().SetStopRender(true);
  // A window not on screen yet (start-up) has nothing to show moving: the panel takes its width at
  // once, so the constructor never waits in an event loop of its own.
  if (!isVisible()) {
    FinishSidePanel(collapse);
    return;
  }
  // The animation runs on the window's event loop; its end finishes the change.
  auto* animation = new QVariantAnimation(this);
  animation->setStartValue(SidePanelWidth());
  animation->setEndValue(collapse ? kSidePanelClosedWidth : kSidePanelOpenWidth);
  animation->setDuration(std::max(FSetup.SidePanelAnimationMs, 1));
  animation->setEasingCurve(QEasingCurve::Linear);
  connect(animation, &QVariantAnimation::valueChanged, loRight0,
          [this](const QVariant& v) { loRight0->setFixedWidth(v.toInt()); });
  connect(animation, &QVariantAnimation::finished, this, [this, collapse] { FinishSidePanel(collapse); });
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void TMainForm::FinishSidePanel(bool collapse) {
  loRight0->setFixedWidth(collapse ? kSidePanelClosedWidth : kSidePanelOpenWidth);
  FAnimating = false;
  // The window may have been closed while the panel moved: then nothing is left to show.
  if (FFormDestroyed) return;
  SetRgbEditMode(FRgbEditMode);
  FAlarm->Pipeline().SetStopRender(false);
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

void TMainForm::sbMotionBmpSizeClick() {
  Select_MotionBmpSize();
}

void TMainForm::Select_MotionBmpSize() {
  QStringList items;
  for (const TMotionSize& s : MotionBmpSizes)
    items << QStringLiteral("%1 x %2").arg(s.Width).arg(s.Height);
  const QString caption =
      QStringLiteral("%1 %2 %3.")
          .arg(WordText(TWordTable::Action, 8), QStringLiteral("Motion Detect"), QStringLiteral("Bmp Size"));
  TSetIntegerProc onOk = [this](QObject* sender, int32_t index) { OnMotionBmpSizeSelected(sender, index); };
  if (FSetup.ListDialog)
    FSetup.ListDialog(caption, items, onOk);
  else
    ShowListBoxDialog(caption, items, onOk, false, nullptr);
}

void TMainForm::OnMotionBmpSizeSelected(QObject* /*Sender*/, int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(MotionBmpSizes.size())) return;
  FRequestedMotionSize = MotionBmpSizes[static_cast<size_t>(index)];
  FAlarm->SetRequestedMotionSize(FRequestedMotionSize);
  Log("SetMotionBmpSize");
  SyncRangesFromPipeline();
  const TMotionSize applied = FAlarm->Pipeline().CurMotionBmpSize();
  DoToast(QStringLiteral("Motion Bmp : %1 x %2").arg(applied.Width).arg(applied.Height));
}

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

QString TMainForm::GestureName(Qt::GestureType type) {
  const char* name = QMetaEnum::fromType<Qt::GestureType>().valueToKey(type);
  return name != nullptr ? QString::fromLatin1(name) : QString();
}

bool TMainForm::tcMainGesture(QGestureEvent* event) {
  bool taken = false;
  for (QGesture* gesture : event->gestures()) {
    const QString name = GestureName(gesture->gestureType());
    if (name.isEmpty()) continue;
    event->accept(gesture);
    taken = true;
    // One toast per gesture, when it ends, not one for every step of a pan or a pinch.
    if (gesture->state() != Qt::GestureStarted && gesture->state() != Qt::GestureUpdated) DoToast(name);
  }
  return taken;
}
