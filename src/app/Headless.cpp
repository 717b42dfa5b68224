#include "app/Headless.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTimer>
#include <atomic>
#include <csignal>

#include "app/MotionPipeline.h"
#include "app/SourceFactory.h"
#include "camera/QxCameraManager.h"
#include "platform/TickCount.h"
#include "ui/QtBitmap.h"

namespace {

std::atomic<int> gStopSignal{0};

extern "C" void OnStopSignal(int sig) {
  gStopSignal.store(sig);
}

bool SavePng(const TBitmap& bmp, const QString& path) {
  // BGRA bytes are ARGB32 (not premultiplied): the PNG keeps all four bytes as RGBA.
  const QImage image = WrapAsQImage(bmp);
  return !image.isNull() && image.save(path, "PNG");
}

QString NumberedPath(const QString& dir, const char* stem, int64_t frame) {
  return QDir(dir).filePath(QString("%1_%2.png").arg(stem).arg(frame, 6, 10, QChar('0')));
}

}  // namespace

int RunHeadless(const ProgramOptions& options, std::FILE* out, std::FILE* err) {
  for (const QString& dir : {options.dumpMotionDir, options.dumpCanvasDir}) {
    if (!dir.isEmpty() && !QDir().mkpath(dir)) {
      std::fprintf(err, "QxVovoriRerur: --%s: cannot create the folder '%s'\n",
                   dir == options.dumpMotionDir ? "dump-motion" : "dump-canvas", qPrintable(dir));
      return 2;
    }
  }

  QString error;
  bool demoFallback = false;
  std::unique_ptr<TCameraComponent> component = CreateCameraSource(options.source, error, &demoFallback);
  if (!component) {
    std::fprintf(err, "QxVovoriRerur: cannot open the source: %s\n", qPrintable(error));
    return 1;
  }
  if (demoFallback) std::fprintf(err, "QxVovoriRerur: no camera found; showing the demo scene\n");

  TQxCameraManager& manager = QxCameraManager();
  manager.Toast = [err](const QString& msg, uint32_t) {
    std::fprintf(err, "TOAST %s\n", qPrintable(msg));
    std::fflush(err);
  };
  manager.ListDialog = [](const QString&, const QStringList&, TSetIntegerProc) { return -1; };

  // The alarm has no sound here: the player never reports a position, so every frame whose count
  // passes the threshold requests the sound, and each request is printed.
  TMotionPipeline pipeline;
  bool alarmRequested = false;
  pipeline.CaptureSize = [&manager] {
    return TMotionSize{manager.CameraImageWidth(), manager.CameraImageHeight()};
  };
  pipeline.Tick = [] { return TickCount(); };
  pipeline.PlaySound = [&alarmRequested] { alarmRequested = true; };
  pipeline.StopSound = [] {};
  pipeline.PlayerPosition = [] { return int64_t{0}; };
  pipeline.PlayerDuration = [] { return int64_t{0}; };

  pipeline.Options.SetDiffClr = options.marker.has_value();
  if (options.marker) pipeline.FSetDiffClr = *options.marker;
  for (int i = 0; i < 3; ++i) {
    pipeline.FDiffRGBTol[i] = options.tolerance[i];
    pipeline.FExtractRGBTol[i] = options.trackTolerance[i];
  }
  pipeline.FExtractColor = options.trackColor;
  pipeline.FAlphaValue = options.alpha;
  pipeline.Options.Dilation = options.dilation;
  pipeline.Options.Erosion = options.erosion;
  pipeline.Options.RenderDifferOnly = options.motionOnly;
  pipeline.Options.FitImage = options.fit;
  pipeline.Options.DirectRender = options.direct;
  // Direct display empties the processes, as checking "Direct Render" does in the window.
  pipeline.SetImageProcesses(options.direct ? TRgbEditModes{} : options.processes);
  if (options.arm) pipeline.SetAlarmOn(true);

  TBitmap canvas(options.canvasSize.Width, options.canvasSize.Height);
  int64_t frame = 0;
  bool done = false;
  int exitCode = 0;
  auto finish = [&](int code) {
    if (done) return;
    done = true;
    exitCode = code;
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
  };

  manager.OnSourceFailed = [&](const QString& text) {
    if (done) return;
    std::fflush(out);
    std::fprintf(err, "QxVovoriRerur: the source ended after %lld frames: %s\n",
                 static_cast<long long>(frame), qPrintable(text));
    finish(component->EndedNormally() ? 0 : 1);
  };

  manager.Initial(component.get(), [&](QObject*, const QString&, TBitmap& bmp) {
    if (done) return;
    // Sources such as video files learn their size with the first frame: the motion bitmaps follow.
    if (pipeline.FollowCaptureSize(options.motionSize) && options.threshold)
      pipeline.SetThreshold(*options.threshold);
    ++frame;
    alarmRequested = false;
    pipeline.OnGetCameraImg(bmp, canvas);
    std::fprintf(out, "%s\t%s\n", pipeline.Info1().c_str(), pipeline.Info2().c_str());
    if (alarmRequested) std::fprintf(out, "ALARM %lld\n", static_cast<long long>(frame));
    std::fflush(out);
    if (!options.dumpMotionDir.isEmpty() && pipeline.LastFrameDiffered() &&
        !SavePng(pipeline.MotionImage(), NumberedPath(options.dumpMotionDir, "motion", frame)))
      std::fprintf(err, "QxVovoriRerur: cannot write %s\n",
                   qPrintable(NumberedPath(options.dumpMotionDir, "motion", frame)));
    if (!options.dumpCanvasDir.isEmpty() &&
        !SavePng(canvas, NumberedPath(options.dumpCanvasDir, "canvas", frame)))
      std::fprintf(err, "QxVovoriRerur: cannot write %s\n",
                   qPrintable(NumberedPath(options.dumpCanvasDir, "canvas", frame)));
    if (options.frames && frame >= *options.frames) finish(0);
  });
  pipeline.CurMotionBmpSize = options.motionSize;
  pipeline.ApplyMotionBmpSize();
  if (options.threshold) pipeline.SetThreshold(*options.threshold);

  if (!manager.CameraActive() && !done) {
    std::fprintf(err, "QxVovoriRerur: the source did not start: %s\n",
                 qPrintable(component->Failed() ? QString::fromStdString(component->ErrorText())
                                                : QString("it did not become active")));
    manager.Finalize();
    return 1;
  }

  // SIGINT, SIGTERM and SIGHUP end the run the normal way.
  gStopSignal.store(0);
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
  std::signal(SIGHUP, OnStopSignal);
  QTimer signalPoll;
  QObject::connect(&signalPoll, &QTimer::timeout, [&] {
    if (gStopSignal.load() != 0) finish(0);
  });
  signalPoll.start(50);

  if (!done) QCoreApplication::exec();
  signalPoll.stop();
  manager.Finalize();
  manager.OnSourceFailed = nullptr;
  manager.Toast = nullptr;
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGHUP, SIG_DFL);
  return exitCode;
}
