// Builds the camera component a --source asks for: the device camera, the demo scene, the still
// images of a folder, a video file or a network stream.
#pragma once

#include <QString>
#include <memory>

#include "app/ProgramOptions.h"
#include "camera/CameraComponent.h"

// How a source is made beyond what the command line names.
struct TSourceOptions {
  // Above 0: a folder of still images is a slide show at this many images per second (each image
  // offered several times during its slot, the last one kept after the end; the window's way).
  // 0: each image once, then the end (headless mode's way).
  double slideRate = 0;
  // Above 0: how long a video file or stream may go without a frame before it counts as failed;
  // 0 keeps the component's own default.
  int stallLimitMs = 0;
  // An http address is read as an MJPEG stream by our own reader (cheap, live) unless this says
  // to hand it to the media player (a stream that turned out not to be MJPEG).
  bool httpThroughPlayer = false;
};

// The component, or null with `error` saying why the source cannot be opened. Without a --source the
// first device camera is used when there is one, else the demo scene (`usedDemoFallback` says so).
std::unique_ptr<TCameraComponent> CreateCameraSource(const SourceSpec& source, const TSourceOptions& how,
                                                     QString& error, bool* usedDemoFallback = nullptr);
// The same with the default options: images once each, the default stall limit.
std::unique_ptr<TCameraComponent> CreateCameraSource(const SourceSpec& source, QString& error,
                                                     bool* usedDemoFallback = nullptr);
