#include "app/ProgramOptions.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include "app/Version.h"

namespace {

bool ParseUInt(const QString& text, uint64_t max, uint64_t& out) {
  if (text.isEmpty() || text.size() > 12) return false;
  for (QChar c : text)
    if (!c.isDigit()) return false;
  bool ok = false;
  const qulonglong v = text.toULongLong(&ok);
  if (!ok || v > max) return false;
  out = v;
  return true;
}

}  // namespace

bool ParseSource(const QString& value, SourceSpec& source) {
  const int colon = value.indexOf(':');
  const QString kind = colon < 0 ? value : value.left(colon);
  const QString rest = colon < 0 ? QString() : value.mid(colon + 1);
  uint64_t n = 0;
  if (kind == "camera") {
    source.kind = SourceSpec::Kind::Camera;
    source.cameraIndex = 0;
    if (colon < 0) return true;
    if (!ParseUInt(rest, 1000, n)) return false;
    source.cameraIndex = static_cast<int>(n);
    return true;
  }
  if (kind == "demo") {
    source.kind = SourceSpec::Kind::Demo;
    source.demoSeed = 1;
    if (colon < 0) return true;
    if (!ParseUInt(rest, 0xFFFFFFFFu, n)) return false;
    source.demoSeed = static_cast<uint32_t>(n);
    return true;
  }
  if (colon < 0 || rest.isEmpty()) return false;
  if (kind == "images")
    source.kind = SourceSpec::Kind::Images;
  else if (kind == "file")
    source.kind = SourceSpec::Kind::File;
  else if (kind == "url")
    source.kind = SourceSpec::Kind::Url;
  else
    return false;
  source.location = rest;
  return true;
}

bool ParseSize(const QString& value, TMotionSize& size) {
  static const QRegularExpression re("^(\\d{1,6})x(\\d{1,6})$");
  const auto m = re.match(value);
  if (!m.hasMatch()) return false;
  const int w = m.captured(1).toInt(), h = m.captured(2).toInt();
  if (w < 1 || h < 1 || w > 100000 || h > 100000) return false;
  size = {w, h};
  return true;
}

bool ParseRgb(const QString& value, uint8_t out[3]) {
  const QStringList parts = value.split(',');
  if (parts.size() != 3) return false;
  uint8_t v[3];
  for (int i = 0; i < 3; ++i) {
    uint64_t n = 0;
    if (!ParseUInt(parts[i].trimmed(), 255, n)) return false;
    v[i] = static_cast<uint8_t>(n);
  }
  for (int i = 0; i < 3; ++i)
    out[i] = v[i];
  return true;
}

bool ParseArgb(const QString& value, TAlphaColor& color) {
  static const QRegularExpression re("^(0x|\\$|#)?([0-9A-Fa-f]{8})$");
  const auto m = re.match(value);
  if (!m.hasMatch()) return false;
  color = static_cast<TAlphaColor>(m.captured(2).toUInt(nullptr, 16));
  return true;
}

bool ParseProcesses(const QString& value, TRgbEditModes& processes) {
  TRgbEditModes set;
  if (!value.isEmpty()) {
    for (const QString& part : value.split(',')) {
      const QString p = part.trimmed();
      if (p == "none")
        set = set.With(TRgbEditMode::smNone);
      else if (p == "motion")
        set = set.With(TRgbEditMode::smMotionDiffer);
      else if (p == "track")
        set = set.With(TRgbEditMode::smExtractColor);
      else
        return false;
    }
  }
  processes = set;
  return true;
}

ParseResult ParseProgramOptions(const QStringList& arguments, ProgramOptions& options, QString& error,
                                QString& text) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "A motion alarm: watches a camera, compares each frame with the previous one and sounds an alarm while "
      "motion lasts.");
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help({"h", "help"}, "Show this help and exit.");
  const QCommandLineOption version({"v", "version"}, "Show the version and exit.");
  const QCommandLineOption headless("headless", "Run without a window; print one statistics line per frame.");
  const QCommandLineOption source(
      "source", "Where frames come from: camera[:N], demo[:SEED], images:DIR, file:PATH or url:URL.",
      "SOURCE");
  const QCommandLineOption frames("frames", "Stop after N delivered frames (headless).", "N");
  const QCommandLineOption motionSize("motion-size", "Requested motion bitmap size (default 480x320).",
                                      "WxH");
  const QCommandLineOption canvas("canvas", "Render canvas size (headless, default 640x480).", "WxH");
  const QCommandLineOption processes(
      "processes", "Comma list of none, motion, track; empty for none (default motion).", "LIST");
  const QCommandLineOption tolerance("tolerance", "Difference tolerance per channel (default 30,30,30).",
                                     "R,G,B");
  const QCommandLineOption marker("marker", "Marker colour of changed pixels, or none (default FFFF0000).",
                                  "AARRGGBB");
  const QCommandLineOption trackColor("track-color", "Tracking colour (default FFC58B6E).", "AARRGGBB");
  const QCommandLineOption trackTolerance("track-tolerance", "Tracking tolerance (default 60,60,60).",
                                          "R,G,B");
  const QCommandLineOption alpha("alpha",
                                 "Opacity 0..255 of the motion image over the picture (default 100).", "N");
  const QCommandLineOption dilation("dilation", "Thicken the motion image by one pixel.");
  const QCommandLineOption erosion("erosion", "Thin the motion image by one pixel (after dilation).");
  const QCommandLineOption motionOnly("motion-only", "Show the motion image alone.");
  const QCommandLineOption noFit("no-fit", "Do not fit the picture to the canvas.");
  const QCommandLineOption direct("direct", "Show frames pixel for pixel (no processing).");
  const QCommandLineOption threshold("threshold",
                                     "Alarm threshold in changed pixels (default: half the range).", "N");
  const QCommandLineOption arm("arm", "Arm the alarm.");
  const QCommandLineOption dumpMotion("dump-motion", "Write each motion image as DIR/motion_NNNNNN.png.",
                                      "DIR");
  const QCommandLineOption dumpCanvas("dump-canvas", "Write each canvas as DIR/canvas_NNNNNN.png.", "DIR");
  const QCommandLineOption sound("sound",
                                 "Headless: play the alarm clip on the sound output; ALARM lines then mark "
                                 "each start of the clip.");
  const QCommandLineOption reconnect(
      "reconnect",
      "Headless: when the stream or camera is lost, keep reconnecting (after 1, 2, 4 ... 30 s) instead of "
      "exiting with 1.");
  const QCommandLineOption slideRate(
      "slide-rate", "Window: still images (images:DIR) shown per second as a slide show (default 2).", "N");
  parser.addOptions({help,      version,   headless,   source,     frames,     motionSize,
                     canvas,    processes, tolerance,  marker,     trackColor, trackTolerance,
                     alpha,     dilation,  erosion,    motionOnly, noFit,      direct,
                     threshold, arm,       dumpMotion, dumpCanvas, sound,      reconnect,
                     slideRate});

  if (!parser.parse(arguments)) {
    error = parser.errorText();
    return ParseResult::Error;
  }
  if (!parser.positionalArguments().isEmpty()) {
    error = QString("unexpected argument '%1'").arg(parser.positionalArguments().first());
    return ParseResult::Error;
  }
  if (parser.isSet(help)) {
    text = parser.helpText();
    return ParseResult::Help;
  }
  if (parser.isSet(version)) {
    text = QString("QxVovoriRerur %1\n").arg(QxVersionString());
    return ParseResult::Version;
  }

  auto fail = [&](const QCommandLineOption& o, const QString& why) {
    error = QString("--%1: %2").arg(o.names().last(), why);
    return ParseResult::Error;
  };

  options.headless = parser.isSet(headless);
  if (parser.isSet(source) && !ParseSource(parser.value(source), options.source))
    return fail(source, "expected camera[:N], demo[:SEED], images:DIR, file:PATH or url:URL, got '" +
                            parser.value(source) + "'");
  if (parser.isSet(frames)) {
    uint64_t n = 0;
    if (!ParseUInt(parser.value(frames), 1000000000000ull, n) || n == 0)
      return fail(frames, "expected a positive whole number, got '" + parser.value(frames) + "'");
    options.frames = static_cast<int64_t>(n);
  }
  if (parser.isSet(motionSize) && !ParseSize(parser.value(motionSize), options.motionSize))
    return fail(motionSize, "expected WxH such as 480x320, got '" + parser.value(motionSize) + "'");
  if (parser.isSet(canvas) && !ParseSize(parser.value(canvas), options.canvasSize))
    return fail(canvas, "expected WxH such as 640x480, got '" + parser.value(canvas) + "'");
  if (parser.isSet(processes) && !ParseProcesses(parser.value(processes), options.processes))
    return fail(processes,
                "expected a comma list of none, motion, track, got '" + parser.value(processes) + "'");
  if (parser.isSet(tolerance) && !ParseRgb(parser.value(tolerance), options.tolerance))
    return fail(tolerance, "expected R,G,B each 0..255, got '" + parser.value(tolerance) + "'");
  if (parser.isSet(marker)) {
    TAlphaColor c = 0;
    if (parser.value(marker) == "none")
      options.marker.reset();
    else if (ParseArgb(parser.value(marker), c))
      options.marker = c;
    else
      return fail(marker,
                  "expected AARRGGBB (8 hexadecimal digits) or none, got '" + parser.value(marker) + "'");
  }
  if (parser.isSet(trackColor) && !ParseArgb(parser.value(trackColor), options.trackColor))
    return fail(trackColor,
                "expected AARRGGBB (8 hexadecimal digits), got '" + parser.value(trackColor) + "'");
  if (parser.isSet(trackTolerance) && !ParseRgb(parser.value(trackTolerance), options.trackTolerance))
    return fail(trackTolerance, "expected R,G,B each 0..255, got '" + parser.value(trackTolerance) + "'");
  if (parser.isSet(alpha)) {
    uint64_t n = 0;
    if (!ParseUInt(parser.value(alpha), 255, n))
      return fail(alpha, "expected a whole number 0..255, got '" + parser.value(alpha) + "'");
    options.alpha = static_cast<uint8_t>(n);
  }
  if (parser.isSet(threshold)) {
    uint64_t n = 0;
    if (!ParseUInt(parser.value(threshold), 100000000, n))
      return fail(threshold, "expected a whole number of pixels, got '" + parser.value(threshold) + "'");
    options.threshold = static_cast<float>(n);
  }
  options.dilation = parser.isSet(dilation);
  options.erosion = parser.isSet(erosion);
  options.motionOnly = parser.isSet(motionOnly);
  options.fit = !parser.isSet(noFit);
  options.direct = parser.isSet(direct);
  options.arm = parser.isSet(arm);
  if (parser.isSet(dumpMotion)) {
    options.dumpMotionDir = parser.value(dumpMotion);
    if (options.dumpMotionDir.isEmpty()) return fail(dumpMotion, "expected a folder");
  }
  if (parser.isSet(dumpCanvas)) {
    options.dumpCanvasDir = parser.value(dumpCanvas);
    if (options.dumpCanvasDir.isEmpty()) return fail(dumpCanvas, "expected a folder");
  }
  options.sound = parser.isSet(sound);
  options.reconnect = parser.isSet(reconnect);
  if (parser.isSet(slideRate)) {
    bool ok = false;
    const double rate = parser.value(slideRate).toDouble(&ok);
    if (!ok || !(rate >= 0.1 && rate <= 60.0))
      return fail(slideRate, "expected a number of images per second from 0.1 to 60, got '" +
                                 parser.value(slideRate) + "'");
    options.slideRate = rate;
  }
  return ParseResult::Ok;
}
