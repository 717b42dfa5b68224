// Builds the camera component a --source asks for: the device camera, the demo scene, the still
// images of a folder, a video file or a network stream.
#pragma once

#include <QString>
#include <memory>

#include "app/ProgramOptions.h"
#include "camera/CameraComponent.h"

// The component, or null with `error` saying why the source cannot be opened. Without a --source the
// first device camera is used when there is one, else the demo scene (`usedDemoFallback` says so).
std::unique_ptr<TCameraComponent> CreateCameraSource(const SourceSpec& source, QString& error,
                                                     bool* usedDemoFallback = nullptr);
