#include "app/Headless.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTimer>
#include <memory>
#include <new>

#include "app/AlarmSound.h"
#include "app/MotionAlarm.h"
#include "app/SourceFactory.h"
#include "app/SourceKeeper.h"
#include "app/StopSignals.h"
#include "camera/MediaCamera.h"
#include "camera/QxCameraManager.h"
#include "pipeline/MotionPipeline.h"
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

  // The canvas is the picture the window would show. Headless, nobody sees it unless it is dumped:
  // without --dump-canvas it stays empty and the pipeline draws nothing into it (the counts, the
  // motion images and the alarm do not depend on it). With the dumps it has the size the command
  // line asked for: a failed allocation is reported, never thrown through main().
  TBitmap canvas;
  try {
    if (!options.dumpCanvasDir.isEmpty()) canvas.SetSize(options.canvasSize.Width, options.canvasSize.Height);
  } catch (const std::bad_alloc&) {
    std::fprintf(err, "QxVovoriRerur: --canvas: not enough memory for %dx%d\n", options.canvasSize.Width,
                 options.canvasSize.Height);
    return 2;
  }

  TSourceKeeperSettings keeperSettings = TSourceKeeperSettings::ForHeadless(options);
  keeperSettings.source.stallLimitMs = FromEnvironment(tuning.stallLimitMs, "QXVOVORIRERUR_STALL_LIMIT_MS",
                                                       TMediaCamera::kDefaultStallLimitMs);
  keeperSettings.retryBaseMs = FromEnvironment(tuning.retryBaseMs, "QXVOVORIRERUR_RETRY_BASE_MS", 1000);
  keeperSettings.retryCapMs = 30 * keeperSettings.retryBaseMs;

  // The same motion alarm as the window: source, camera manager, pipeline and (with --sound) the
  // alarm player. Without --sound there is no player: its position stays 0, so every frame whose
  // count passes the threshold requests the sound, and each request is printed. With --sound a
  // request is made (and printed) only when the clip is idle or has ended, that is, whenever the
  // clip is (re)started.
  TMotionAlarmSetup setup;
  setup.Settings = options.alarm;
  setup.Source = options.source;
  setup.SourceSettings = keeperSettings;
  setup.WithSound = options.sound;
  TMotionAlarm alarm(std::move(setup));
  TQxCameraManager& manager = alarm.CameraManager();
  TSourceKeeper& keeper = *alarm.Keeper();

  QString error;
  if (!keeper.Open(&error)) {
    std::fprintf(err, "QxVovoriRerur: cannot open the source: %s\n", qPrintable(error));
    return 1;
  }
  if (keeper.UsedDemoFallback())
    std::fprintf(err, "QxVovoriRerur: no camera found; showing the demo scene\n");

  const QMetaObject::Connection toastLines =
      QObject::connect(&manager, &TQxCameraManager::notice, [err](const QString& msg) {
        std::fprintf(err, "TOAST %s\n", qPrintable(msg));
        std::fflush(err);
      });

  if (TAlarmSound* sound = alarm.Sound()) {
    QObject::connect(sound, &TAlarmSound::soundUnavailable, [err](const QString& why) {
      std::fprintf(err, "QxVovoriRerur: %s\n", qPrintable(OneLine(why)));
      std::fflush(err);
    });
    sound->SelectAlarmSound(nullptr, sound->FSoundID);
  }
  TMotionPipeline& pipeline = alarm.Pipeline();
  bool alarmRequested = false;
  QObject::connect(&alarm, &TMotionAlarm::alarmRequested, [&alarmRequested] { alarmRequested = true; });
  pipeline.SetImageProcesses(options.alarm.Processes);
  if (options.alarm.AlarmOn) pipeline.SetAlarmOn(true);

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

  alarm.SetCanvas([&canvas, &done]() -> TBitmap* { return done ? nullptr : &canvas; });
  QObject::connect(&alarm, &TMotionAlarm::frameProcessed, [&] {
    ++frame;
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
    alarmRequested = false;
  });
  alarm.OpenSource();
  alarm.SetRequestedMotionSize(options.alarm.MotionSize);
  if (options.alarm.Threshold) pipeline.SetThreshold(*options.alarm.Threshold);

  // A source that fails as it starts is reported like one that fails later (through the keeper);
  // one that neither fails nor switches on would leave the run waiting for nothing.
  TCameraComponent* component = keeper.Component();
  if (component != nullptr && !component->Failed() && !manager.CameraActive() && !done) {
    std::fprintf(err, "QxVovoriRerur: the source did not start: it did not become active\n");
    keeper.Stop();
    QObject::disconnect(toastLines);
    return 1;
  }

  // SIGINT, SIGTERM and SIGHUP end the run the normal way.
  {
    TStopSignals stopSignals;
    QObject::connect(&stopSignals, &TStopSignals::stopRequested, [&](int) { finish(0); });
    if (!done) QCoreApplication::exec();
  }
  alarm.CloseSource();
  alarm.ReleaseSound();
  QObject::disconnect(toastLines);
  if (options.stats) {
    const TLatencyHistogram& latency = alarm.Latency();
    std::fflush(out);
    if (latency.Count() > 0)
      std::fprintf(err, "STATS frames %lld latency-ms median %lld p95 %lld max %lld\n",
                   static_cast<long long>(frame), static_cast<long long>(latency.Percentile(0.5)),
                   static_cast<long long>(latency.Percentile(0.95)), static_cast<long long>(latency.Max()));
    else
      std::fprintf(err, "STATS frames %lld latency-ms unknown (the source does not stamp arrivals)\n",
                   static_cast<long long>(frame));
    std::fflush(err);
  }
  return exitCode;
}
