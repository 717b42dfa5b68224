/*
 * Maps a SourceSpec kind to a newly built camera component. For a folder or a file it first checks
 * that the path exists, and a component reporting failure right after construction becomes null
 * with its error text. TSourceOptions supplies what the spec does not carry: the slide-show rate,
 * the stall limit and whether an http address goes to the media player. The two-argument overload
 * uses default options.
 */
#include "app/SourceFactory.h"

#include <QDir>
#include <QFileInfo>

#include "camera/DemoCamera.h"
#include "camera/DeviceCamera.h"
#include "camera/ImagesCamera.h"
#include "camera/MediaCamera.h"
#include "camera/MjpegStreamCamera.h"

namespace {

// A component that failed while being set up (a missing file, no such camera) is no source at all.
std::unique_ptr<TCameraComponent> Checked(std::unique_ptr<TCameraComponent> component, QString& error) {
  // Failed() and ErrorText() are read right after construction, so only setup failures are caught
  // here.
  if (component->Failed()) {
    error = QString::fromStdString(component->ErrorText());
    return nullptr;
  }
  return component;
}

std::unique_ptr<TCameraComponent> MakeMedia(TMediaSourceKind kind, const QString& location,
                                            const TSourceOptions& how) {
  auto media = std::make_unique<TMediaCamera>(kind, location);
  // A stall limit of 0 or below leaves the component's own limit.
  if (how.stallLimitMs > 0) media->SetStallLimitMs(how.stallLimitMs);
  return media;
}

}  // namespace

std::unique_ptr<TCameraComponent> CreateCameraSource(const SourceSpec& source, QString& error,
                                                     bool* usedDemoFallback) {
  return CreateCameraSource(source, TSourceOptions{}, error, usedDemoFallback);
}

std::unique_ptr<TCameraComponent> CreateCameraSource(const SourceSpec& source, const TSourceOptions& how,
                                                     QString& error, bool* usedDemoFallback) {
  // Cleared first, so every path except the demo fallback reports false.
  if (usedDemoFallback) *usedDemoFallback = false;
  switch (source.kind) {
    case SourceSpec::Kind::DefaultCamera:
      if (HasDeviceCamera()) return Checked(std::make_unique<TDeviceCamera>(0), error);
      if (usedDemoFallback) *usedDemoFallback = true;
      // The fallback demo uses seed 1 and is returned without the failure check.
      return std::make_unique<TDemoCamera>(1);
    case SourceSpec::Kind::Camera:
      // An explicitly named camera never falls back to the demo scene.
      if (!HasDeviceCamera()) {
        error = "no camera was found on this machine";
        return nullptr;
      }
      return Checked(std::make_unique<TDeviceCamera>(source.cameraIndex), error);
    case SourceSpec::Kind::Demo: {
      auto demo = std::make_unique<TDemoCamera>(source.demoSeed);
      demo->SetPaced(source.paced);
      return demo;
    }
    case SourceSpec::Kind::Images:
      if (!QFileInfo(source.location).isDir()) {
        error = QString("'%1' is not a folder").arg(source.location);
        return nullptr;
      }
      {
        auto images = std::make_unique<TImagesCamera>(source.location);
        images->SetPaced(source.paced);
        // With a rate of 0 the component is left to show each image once.
        if (how.slideRate > 0) images->SetSlideShow(how.slideRate);
        return Checked(std::move(images), error);
      }
    case SourceSpec::Kind::File:
      if (!QFileInfo(source.location).isFile()) {
        error = QString("'%1' is not a file").arg(source.location);
        return nullptr;
      }
      return Checked(MakeMedia(TMediaSourceKind::File, source.location, how), error);
    case SourceSpec::Kind::Url:
      // An address the MJPEG reader handles goes to it unless httpThroughPlayer is set; every
      // other address, and a retry with that flag set, goes to the media player as a stream.
      if (!how.httpThroughPlayer && TMjpegStreamCamera::Handles(source.location)) {
        auto stream = std::make_unique<TMjpegStreamCamera>(source.location);
        if (how.stallLimitMs > 0) stream->SetStallLimitMs(how.stallLimitMs);
        return Checked(std::move(stream), error);
      }
      return Checked(MakeMedia(TMediaSourceKind::Stream, source.location, how), error);
  }
  // Reached only for a kind value outside the listed enumerators.
  error = "unknown source";
  return nullptr;
}
