// What the parts of the main window share (MainForm*.cpp): the settings file's keys, the image list,
// the word lookup and the rounding of float ranges to the controls' integers. Not for other code.
#pragma once

#include <QIcon>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "geometry/M2d.h"
#include "platform/AlphaColor.h"

namespace mainform {

inline constexpr char kSettingsSection[] = "TMainForm";
inline constexpr char kExecutionCountKey[] = "FExecutionCount";
inline constexpr char kSoundIdKey[] = "FSoundID";
inline constexpr uint32_t kToastMs = 1000;
inline constexpr int kAlarmFlashMs = 1500;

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

inline QIcon ImageListIcon(int index) {
  return QIcon(QStringLiteral(":/icons/%1.svg").arg(index));
}

// Rounds to the nearest integer, halves to even, within the int range: the core's one rounding.
inline int RoundToInt(double v) {
  return RoundToInt32(v);
}

// The integer the bar and the slider use for a float end of a range: the largest whole value not
// above it, so a count clipped to the float maximum never lies beyond the bar's maximum.
inline int RangeEnd(float v) {
  return static_cast<int>(std::clamp(std::floor(static_cast<double>(v)), -2147483648.0, 2147483647.0));
}

// The colour button's face: a rounded square of the colour.
QIcon ColorSwatch(TAlphaColor c);

}  // namespace mainform
