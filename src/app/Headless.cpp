#include "app/Headless.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTimer>
#include <memory>

#include "app/AlarmSound.h"
#include "pipeline/MotionPipeline.h"
#include "app/SourceFactory.h"
#include "app/SourceKeeper.h"
#include "app/StopSignals.h"
#include "camera/MediaCamera.h"
#include "camera/QxCameraManager.h"
#include "platform/TickCount.h"
#include "ui/QtBitmap.h"

namespace {

bool SavePng(const TBitmap& bmp, const QString& path) {
  // BGRA bytes are ARGB32 (not premultiplied): the PNG keeps all four bytes as RGBA.
  const QImage image = WrapAsQImage(bmp);
  return !image.isNull() && image.save(path, "PNG");
}

QString NumberedPath(const QString& dir, const char* stem, int64_t frame) {
  return QDir(dir).filePath(QString("%1_%2.png").arg(stem).arg(frame, 6, 10, QChar('0')));
}

// A reason from a media backend may span lines; each report is one line.
QString OneLine(const QString& text) {
  return text.simplified();
}

int FromEnvironment(int given, const char* name, int fallback) {
  if (given > 0) return given;
  bool ok = false;
  const int value = qEnvironmentVariableIntValue(name, &ok);
  return ok && value > 0 ? value : fallback;
}

}  // namespace

int RunHeadless(const ProgramOptions& options, std::FILE* out, std::FILE* err,
                const THeadlessTuning& tuning) {
  for (const QString& dir : {options.dumpMotionDir, options.dumpCanvasDir}) {
    if (!dir.isEmpty() && !QDir().mkpath(dir)) {
      std::fprintf(err, "QxVovoriRerur: --%s: cannot create the folder '%s'\n",
                   dir == options.dumpMotionDir ? "dump-motion" : "dump-canvas", qPrintable(dir));
      return 2;
    }
  }

  TSourceKeeperSettings keeperSettings = TSourceKeeperSettings::ForHeadless(options);
  keeperSettings.source.stallLimitMs = FromEnvironment(tuning.stallLimitMs, "QXVOVORIRERUR_STALL_LIMIT_MS",
                                                       TMediaCamera::kDefaultStallLimitMs);
  keeperSettings.retryBaseMs = FromEnvironment(tuning.retryBaseMs, "QXVOVORIRERUR_RETRY_BASE_MS", 1000);
  keeperSettings.retryCapMs = 30 * keeperSettings.retryBaseMs;

  TQxCameraManager& manager = QxCameraManager();
  // The frame callback is set below, once everything it uses exists.
  TGetTBitmap onFrame;
  TSourceKeeper keeper(options.source, keeperSettings, manager,
                       [&onFrame](QObject* sender, const QString& name, TBitmap& bmp) {
                         if (onFrame) onFrame(sender, name, bmp);
                       });

  QString error;
  if (!keeper.Open(&error)) {
    std::fprintf(err, "QxVovoriRerur: cannot open the source: %s\n", qPrintable(error));
    return 1;
  }
  if (keeper.UsedDemoFallback())
    std::fprintf(err, "QxVovoriRerur: no camera found; showing the demo scene\n");

  manager.Toast = [err](const QString& msg, uint32_t) {
    std::fprintf(err, "TOAST %s\n", qPrintable(msg));
    std::fflush(err);
  };
  manager.ListDialog = [](const QString&, const QStringList&, TSetIntegerProc) { return -1; };

  // Without --sound there is no player: its position stays 0, so every frame whose count passes the
  // threshold requests the sound, and each request is printed. With --sound the window's player and
  // decision run here too: a request is made (and printed) only when the clip is idle or has ended,
  // that is, whenever the clip is (re)started.
  std::unique_ptr<TAlarmSound> sound;
  if (options.sound) {
    sound = std::make_unique<TAlarmSound>();
    QObject::connect(sound.get(), &TAlarmSound::soundUnavailable, [err](const QString& why) {
      std::fprintf(err, "QxVovoriRerur: %s\n", qPrintable(OneLine(why)));
      std::fflush(err);
    });
    sound->SelectAlarmSound(nullptr, sound->FSoundID);
  }
  TMotionPipeline pipeline;
  bool alarmRequested = false;
  pipeline.CaptureSize = [&manager] {
    return TMotionSize{manager.CameraImageWidth(), manager.CameraImageHeight()};
  };
  pipeline.Tick = [] { return TickCount(); };
  pipeline.PlaySound = [&alarmRequested, &sound] {
    alarmRequested = true;
    if (sound) sound->Thread_PlaySound();
  };
  pipeline.StopSound = [&sound] {
    if (sound) sound->StopAlarmSound();
  };
  pipeline.PlayerPosition = [&sound] { return sound ? sound->Position() : int64_t{0}; };
  pipeline.PlayerDuration = [&sound] { return sound ? sound->Duration() : int64_t{0}; };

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

  QObject::connect(&keeper, &TSourceKeeper::sourceEnded, [&](const QString& text, bool normal) {
    if (done) return;
    std::fflush(out);
    std::fprintf(err, "QxVovoriRerur: the source %s after %lld frames: %s\n", normal ? "ended" : "failed",
                 static_cast<long long>(frame), qPrintable(OneLine(text)));
    std::fflush(err);
    finish(normal ? 0 : 1);
  });
  QObject::connect(&keeper, &TSourceKeeper::sourceLost, [&](const QString& text) {
    std::fflush(out);
    std::fprintf(err, "QxVovoriRerur: the source was lost after %lld frames: %s; reconnecting\n",
                 static_cast<long long>(frame), qPrintable(OneLine(text)));
    std::fflush(err);
  });
  QObject::connect(&keeper, &TSourceKeeper::sourceRestored, [&] {
    std::fflush(out);
    std::fprintf(err, "QxVovoriRerur: the source is back after %d attempt(s)\n", keeper.Attempts());
    std::fflush(err);
  });

  onFrame = [&](QObject*, const QString&, TBitmap& bmp) {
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
  };
  keeper.Start();
  pipeline.CurMotionBmpSize = options.motionSize;
  pipeline.ApplyMotionBmpSize();
  if (options.threshold) pipeline.SetThreshold(*options.threshold);

  // A source that fails as it starts is reported like one that fails later (through the keeper);
  // one that neither fails nor switches on would leave the run waiting for nothing.
  TCameraComponent* component = keeper.Component();
  if (component != nullptr && !component->Failed() && !manager.CameraActive() && !done) {
    std::fprintf(err, "QxVovoriRerur: the source did not start: it did not become active\n");
    keeper.Stop();
    manager.Toast = nullptr;
    return 1;
  }

  // SIGINT, SIGTERM and SIGHUP end the run the normal way.
  {
    TStopSignals stopSignals;
    QObject::connect(&stopSignals, &TStopSignals::stopRequested, [&](int) { finish(0); });
    if (!done) QCoreApplication::exec();
  }
  keeper.Stop();
  if (sound) sound->StopAlarmSound();
  manager.Toast = nullptr;
  return exitCode;
}
