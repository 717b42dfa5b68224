/*
 * Maps each camera kind, capture quality and torch mode to its enumerator's name as a string
 * literal.
 */
#include "camera/CameraComponent.h"

const char* CameraKindName(TCameraKind kind) {
  switch (kind) {
    case TCameraKind::Default:
      return "Default";
    case TCameraKind::FrontCamera:
      return "FrontCamera";
    case TCameraKind::BackCamera:
      return "BackCamera";
  }
  // Reached only by a value outside the enumerators, such as one cast from a raw byte; it falls
  // back to the first name.
  return "Default";
}

const char* VideoCaptureQualityName(TVideoCaptureQuality q) {
  switch (q) {
    case TVideoCaptureQuality::PhotoQuality:
      return "PhotoQuality";
    case TVideoCaptureQuality::HighQuality:
      return "HighQuality";
    case TVideoCaptureQuality::MediumQuality:
      return "MediumQuality";
    case TVideoCaptureQuality::LowQuality:
      return "LowQuality";
    case TVideoCaptureQuality::CaptureSettings:
      return "CaptureSettings";
  }
  // Likewise, an unknown value reads as the first quality.
  return "PhotoQuality";
}

const char* TorchModeName(TTorchMode mode) {
  switch (mode) {
    case TTorchMode::ModeOff:
      return "ModeOff";
    case TTorchMode::ModeOn:
      return "ModeOn";
    case TTorchMode::ModeAuto:
      return "ModeAuto";
  }
  return "ModeOff";
}
