// The user's tuning survives a restart: tolerances, colours, alpha, the option boxes, the threshold,
// the motion bitmap size and whether the side panel was open are kept in the settings file in a
// section of their own ("Detection"; the "TMainForm" section keeps only what it always held). They
// are read after the defaults, each value checked (a value out of range keeps the default), and what
// the command line gave still wins for that run.
#include "app/MainForm.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QSlider>
#include <QString>

#include <cstdio>
#include <string>

#include "app/MainFormShared.h"
#include "app/ProgramOptions.h"
#include "platform/IniFile.h"

using namespace mainform;

namespace {

constexpr char kTuningSection[] = "Detection";

std::string RgbText(const std::array<uint8_t, 3>& rgb) {
  return std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]);
}

std::string ArgbText(TAlphaColor c) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(c));
  return text;
}

// A kept value, or nothing when the key is missing or its text is not a valid value.
QString Kept(const TIniFile& ini, const char* key) {
  return QString::fromStdString(ini.ReadString(kTuningSection, key, ""));
}

void ReadRgb(const TIniFile& ini, const char* key, std::array<uint8_t, 3>& out) {
  std::array<uint8_t, 3> v{};
  if (ParseRgb(Kept(ini, key), v.data())) out = v;
}

void ReadArgb(const TIniFile& ini, const char* key, TAlphaColor& out) {
  TAlphaColor c = 0;
  if (ParseArgb(Kept(ini, key), c)) out = c;
}

void ReadBool(const TIniFile& ini, const char* key, bool& out) {
  const QString text = Kept(ini, key);
  if (text == QLatin1String("1")) out = true;
  if (text == QLatin1String("0")) out = false;
}

bool ReadInt(const TIniFile& ini, const char* key, int lo, int hi, int& out) {
  bool ok = false;
  const int v = Kept(ini, key).toInt(&ok);
  if (!ok || v < lo || v > hi) return false;
  out = v;
  return true;
}

}  // namespace

TMotionAlarmSettings TMainForm::CurrentTuning() const {
  TMotionAlarmSettings t;
  t.Pipeline = FAlarm->Pipeline().Settings();
  t.MotionSize = FRequestedMotionSize;
  t.Threshold = static_cast<float>(tkbarAlarm->value());
  return t;
}

void TMainForm::ApplyTuning(const TMotionAlarmSettings& t) {
  const TPipelineOptions& o = t.Pipeline.Options;
  // The boxes first (their handlers copy the options), then the rest of the settings.
  ckbxSetDiffClr->setChecked(o.SetDiffClr);
  ckbxFitImage->setChecked(o.FitImage);
  ckbxDilation->setChecked(o.Dilation);
  ckbxErosion->setChecked(o.Erosion);
  ckbxRenderDifferOnly->setChecked(o.RenderDifferOnly);
  FAlarm->Pipeline().SetSettings(t.Pipeline);
  if (t.MotionSize != FRequestedMotionSize) {
    FRequestedMotionSize = t.MotionSize;
    FAlarm->SetRequestedMotionSize(FRequestedMotionSize);
    SyncRangesFromPipeline();
  }
  if (t.Threshold) tkbarAlarm->setValue(RoundToInt(*t.Threshold));
}

void TMainForm::LoadTuning() {
  Log("LoadTuning");
  if (!QFileInfo(FSettingsFile).isFile()) return;
  const TIniFile ini(QFile::encodeName(FSettingsFile).toStdString());
  if (!ini.SectionExists(kTuningSection)) return;

  TMotionAlarmSettings t = CurrentTuning();
  TPipelineSettings& p = t.Pipeline;
  const TMotionAlarmSettings& cmd = FSetup.Settings;
  const TExplicitOptions& given = FSetup.Given;
  if (!given.tolerance) ReadRgb(ini, "DiffTolerance", p.DiffRGBTol);
  if (!given.marker) {
    ReadArgb(ini, "MarkerColor", p.SetDiffClr);
    ReadBool(ini, "AssignMotionColor", p.Options.SetDiffClr);
  }
  if (!given.trackColor) ReadArgb(ini, "TrackColor", p.ExtractColor);
  if (!given.trackTolerance) ReadRgb(ini, "TrackTolerance", p.ExtractRGBTol);
  int alpha = p.AlphaValue;
  if (!given.alpha && ReadInt(ini, "Alpha", 0, 255, alpha)) p.AlphaValue = static_cast<uint8_t>(alpha);
  if (!given.dilation) ReadBool(ini, "Dilation", p.Options.Dilation);
  if (!given.erosion) ReadBool(ini, "Erosion", p.Options.Erosion);
  if (!given.motionOnly) ReadBool(ini, "MotionImageOnly", p.Options.RenderDifferOnly);
  if (!given.fit) ReadBool(ini, "Fit", p.Options.FitImage);
  if (!given.motionSize) {
    TMotionSize size{};
    // Only the sizes the window offers: anything else keeps the default.
    if (ParseSize(Kept(ini, "MotionSize"), size) &&
        std::find(MotionBmpSizes.begin(), MotionBmpSizes.end(), size) != MotionBmpSizes.end())
      t.MotionSize = size;
  }
  ApplyTuning(t);
  // The threshold after the size (sizing resets it), and only inside the range the size gives.
  int threshold = 0;
  if (!given.threshold && ReadInt(ini, "Threshold", tkbarAlarm->minimum(), tkbarAlarm->maximum(), threshold))
    tkbarAlarm->setValue(threshold);
  else if (given.threshold && cmd.Threshold)
    tkbarAlarm->setValue(RoundToInt(*cmd.Threshold));
  bool panelOpen = false;
  ReadBool(ini, "SidePanelOpen", panelOpen);
  // Opened as the user's click opens it (the motion mode shown while detection is on).
  if (panelOpen && SidePanelWidth() <= kSidePanelClosedWidth) sbLoRightClick();
}

void TMainForm::SaveTuning(TIniFile& ini) const {
  const TPipelineSettings& p = FAlarm->Pipeline().Settings();
  ini.WriteString(kTuningSection, "DiffTolerance", RgbText(p.DiffRGBTol));
  ini.WriteString(kTuningSection, "MarkerColor", ArgbText(p.SetDiffClr));
  ini.WriteString(kTuningSection, "AssignMotionColor", p.Options.SetDiffClr ? "1" : "0");
  ini.WriteString(kTuningSection, "TrackColor", ArgbText(p.ExtractColor));
  ini.WriteString(kTuningSection, "TrackTolerance", RgbText(p.ExtractRGBTol));
  ini.WriteString(kTuningSection, "Alpha", std::to_string(p.AlphaValue));
  ini.WriteString(kTuningSection, "Dilation", p.Options.Dilation ? "1" : "0");
  ini.WriteString(kTuningSection, "Erosion", p.Options.Erosion ? "1" : "0");
  ini.WriteString(kTuningSection, "MotionImageOnly", p.Options.RenderDifferOnly ? "1" : "0");
  ini.WriteString(kTuningSection, "Fit", p.Options.FitImage ? "1" : "0");
  ini.WriteString(
      kTuningSection, "MotionSize",
      std::to_string(FRequestedMotionSize.Width) + "x" + std::to_string(FRequestedMotionSize.Height));
  ini.WriteString(kTuningSection, "Threshold", std::to_string(tkbarAlarm->value()));
  ini.WriteString(kTuningSection, "SidePanelOpen", SidePanelWidth() > kSidePanelClosedWidth ? "1" : "0");
}
