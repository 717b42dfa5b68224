/*
 * Turns the program's argument list into ProgramOptions. QCommandLineParser recognises the
 * options, and each given value then goes through one of the small value parsers, which are built
 * to write their target only once the value is well formed. The defaults come from a default-built
 * TMotionAlarmSettings, so the help text and the fields that no option sets agree. Help and
 * version are answered before any value is checked. Otherwise the first bad value stops parsing
 * with an error naming the option, and fields set by earlier options keep their new values. Mode
 * checks then refuse options that belong only to the window or only to headless mode.
 */
#include "app/ProgramOptions.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include "app/Version.h"
#include "update/UpdateHttp.h"

namespace {

// Accepts plain digits only, at most 12 of them, so the conversion cannot overflow 64 bits; a
// sign, a space or empty text is refused. `out` is written only on success, and values above `max`
// are refused: "256" with max 255 fails.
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

QString RgbText(const std::array<uint8_t, 3>& rgb) {
  return QString("%1,%2,%3").arg(rgb[0]).arg(rgb[1]).arg(rgb[2]);
}

// Eight hexadecimal digits, zero-padded and upper case: 0x00FF0000 gives "00FF0000", a form
// ParseArgb reads back.
QString ArgbText(TAlphaColor c) {
  return QString("%1").arg(c, 8, 16, QChar('0')).toUpper();
}

QString SizeText(TMotionSize s) {
  return QString("%1x%2").arg(s.Width).arg(s.Height);
}

// Names come in the order ParseProcesses accepts them, and an empty set gives an empty string,
// which ParseProcesses reads back as the empty set.
QString ProcessesText(TRgbEditModes p) {
  QStringList names;
  if (p.Has(TRgbEditMode::smNone)) names << "none";
  if (p.Has(TRgbEditMode::smMotionDiffer)) names << "motion";
  if (p.Has(TRgbEditMode::smExtractColor)) names << "track";
  return names.join(',');
}

}  // namespace

// Splits at the first colon into a kind and the rest. Camera and demo take an optional number:
// "camera" gives index 0 and "camera:3" gives index 3, but "camera:" fails because ParseUInt
// refuses an empty number. The kind and its default are written before the number is checked, so a
// refused value can leave `source` partly changed.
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
  // Images, file and url need a non-empty location after the colon, so "file" alone and "file:"
  // fail, as does any unknown kind. The location is stored as given and is not checked here.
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
  // At most six digits a side, so toInt cannot overflow before the limits below are checked.
  static const QRegularExpression re("^(\\d{1,6})x(\\d{1,6})$");
  const auto m = re.match(value);
  if (!m.hasMatch()) return false;
  const int w = m.captured(1).toInt(), h = m.captured(2).toInt();
  if (w < 1 || h < 1 || w > kMaxImageSide || h > kMaxImageSide) return false;
  // The product is taken in 64 bits: 16384x16384 is 2^28 pixels and is refused although each side
  // is allowed, while 8192x8192 (2^26) passes.
  if (static_cast<int64_t>(w) * h > kMaxImagePixels) return false;
  size = {w, h};
  return true;
}

bool ParseRgb(const QString& value, uint8_t out[3]) {
  const QStringList parts = value.split(',');
  if (parts.size() != 3) return false;
  uint8_t v[3];
  for (int i = 0; i < 3; ++i) {
    uint64_t n = 0;
    // Spaces around each part are allowed, as in "10, 20, 30".
    if (!ParseUInt(parts[i].trimmed(), 255, n)) return false;
    v[i] = static_cast<uint8_t>(n);
  }
  // Values are staged in `v` and copied out only after all three parts parse, so "10,300,5" leaves
  // `out` unchanged.
  for (int i = 0; i < 3; ++i)
    out[i] = v[i];
  return true;
}

bool ParseArgb(const QString& value, TAlphaColor& color) {
  // An optional 0x, $ or # prefix, then exactly eight hexadecimal digits; the pattern ensures the
  // base-16 conversion succeeds and fits in 32 bits.
  static const QRegularExpression re("^(0x|\\$|#)?([0-9A-Fa-f]{8})$");
  const auto m = re.match(value);
  if (!m.hasMatch()) return false;
  color = static_cast<TAlphaColor>(m.captured(2).toUInt(nullptr, 16));
  return true;
}

bool ParseProcesses(const QString& value, TRgbEditModes& processes) {
  TRgbEditModes set;
  // An empty value is the empty set, not an error; "none" is a member like the others, so
  // "none,motion" holds both.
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
  // Written only after every name was recognised, so one unknown name leaves `processes` as it
  // was.
  processes = set;
  return true;
}

ParseResult ParseProgramOptions(const QStringList& arguments, ProgramOptions& options, QString& error,
                                QString& text) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "A motion alarm: watches a camera, compares each frame with the previous one and sounds an alarm while "
      "motion lasts.");
  // Multi-letter options given with one dash, such as -headless, are read as long options instead
  // of as bundled single letters.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help({"h", "help"}, "Show this help and exit.");
  const QCommandLineOption version({"v", "version"}, "Show the version and exit.");
  const QCommandLineOption headless("headless", "Run without a window; print one statistics line per frame.");
  const QCommandLineOption source(
      "source", "Where frames come from: camera[:N], demo[:SEED], images:DIR, file:PATH or url:URL.",
      "SOURCE");
  // The defaults the help shows are the ones the program starts with.
  const TMotionAlarmSettings defaults;
  const TPipelineSettings& dp = defaults.Pipeline;
  const QCommandLineOption frames("frames", "Stop after N delivered frames (headless only).", "N");
  const QCommandLineOption motionSize(
      "motion-size", QString("Requested motion bitmap size (default %1).").arg(SizeText(defaults.MotionSize)),
      "WxH");
  const QCommandLineOption canvas("canvas", "Render canvas size (headless only, default 640x480).", "WxH");
  const QCommandLineOption processes(
      "processes",
      QString("Comma list of none, motion, track; empty for none (default %1).")
          .arg(ProcessesText(defaults.Processes)),
      "LIST");
  const QCommandLineOption tolerance(
      "tolerance", QString("Difference tolerance per channel (default %1).").arg(RgbText(dp.DiffRGBTol)),
      "R,G,B");
  const QCommandLineOption marker(
      "marker",
      QString("Marker colour of changed pixels, or none (default %1).").arg(ArgbText(dp.SetDiffClr)),
      "AARRGGBB");
  const QCommandLineOption trackColor(
      "track-color", QString("Tracking colour (default %1).").arg(ArgbText(dp.ExtractColor)), "AARRGGBB");
  const QCommandLineOption trackTolerance(
      "track-tolerance", QString("Tracking tolerance (default %1).").arg(RgbText(dp.ExtractRGBTol)), "R,G,B");
  const QCommandLineOption alpha(
      "alpha",
      QString("Opacity 0..255 of the motion image over the picture (default %1).").arg(dp.AlphaValue), "N");
  const QCommandLineOption dilation("dilation", "Thicken the motion image by one pixel.");
  const QCommandLineOption erosion("erosion", "Thin the motion image by one pixel (after dilation).");
  const QCommandLineOption motionOnly("motion-only", "Show the motion image alone.");
  const QCommandLineOption noFit("no-fit", "Do not fit the picture to the canvas.");
  const QCommandLineOption direct("direct", "Show frames pixel for pixel (no processing).");
  const QCommandLineOption threshold("threshold",
                                     "Alarm threshold in changed pixels (default: half the range).", "N");
  const QCommandLineOption arm("arm", "Arm the alarm.");
  const QCommandLineOption dumpMotion(
      "dump-motion", "Write each motion image as DIR/motion_NNNNNN.png (headless only).", "DIR");
  const QCommandLineOption dumpCanvas("dump-canvas",
                                      "Write each canvas as DIR/canvas_NNNNNN.png (headless only).", "DIR");
  const QCommandLineOption sound("sound",
                                 "Headless: play the alarm clip on the sound output; ALARM lines then mark "
                                 "each start of the clip.");
  const QCommandLineOption reconnect(
      "reconnect",
      "Headless: when the stream or camera is lost, keep reconnecting (after 1, 2, 4 ... 30 s) instead of "
      "exiting with 1.");
  const QCommandLineOption stats(
      "stats",
      "Headless: at the end print on stderr the frames counted and the time from a frame's arrival to its "
      "count: STATS frames N latency-ms median A p95 B max C.");
  const QCommandLineOption slideRate(
      "slide-rate", "Window: still images (images:DIR) shown per second as a slide show (default 2).", "N");
  const QCommandLineOption developer(
      "developer", "Maintainers: run the language capture and commands without a debugger.");
  parser.addOptions({help,       version,    headless,  source,     frames,         motionSize, canvas,
                     processes,  tolerance,  marker,    trackColor, trackTolerance, alpha,      dilation,
                     erosion,    motionOnly, noFit,     direct,     threshold,      arm,        dumpMotion,
                     dumpCanvas, sound,      reconnect, stats,      slideRate});
  parser.addOption(developer);
  const QCommandLineOption updateUrl(
      "update-url", "Window: the web folder (http or https) the update check asks instead of the maker's.",
      "URL");
  parser.addOption(updateUrl);

  // Unknown options and missing option values are reported in the parser's own words.
  if (!parser.parse(arguments)) {
    error = parser.errorText();
    return ParseResult::Error;
  }
  // The program takes no positional arguments; only the first stray one is named in the error.
  if (!parser.positionalArguments().isEmpty()) {
    error = QString("unexpected argument '%1'").arg(parser.positionalArguments().first());
    return ParseResult::Error;
  }
  if (parser.isSet(help)) {
    // The parser names the program after the application object, which does not exist yet when
    // main() parses: it would print "<executable_name>".
    text = parser.helpText();
    // Only the program name after "Usage:" is replaced; the rest of the help text is the parser's.
    static const QRegularExpression usage("^Usage: \\S+");
    text.replace(usage, QStringLiteral("Usage: QxVovoriRerur"));
    return ParseResult::Help;
  }
  if (parser.isSet(version)) {
    text = QString("QxVovoriRerur %1\n").arg(QxVersionString());
    return ParseResult::Version;
  }

  // Prefixes the error with the option's last name, as in "--alpha: expected ...", and returns
  // Error so that each check can simply return its result.
  auto fail = [&](const QCommandLineOption& o, const QString& why) {
    error = QString("--%1: %2").arg(o.names().last(), why);
    return ParseResult::Error;
  };

  options.headless = parser.isSet(headless);
  options.developer = parser.isSet(developer);
  // Each value parser writes straight into `options`, so the defaults set at construction stay for
  // every option that is not given.
  if (parser.isSet(source) && !ParseSource(parser.value(source), options.source))
    return fail(source, "expected camera[:N], demo[:SEED], images:DIR, file:PATH or url:URL, got '" +
                            parser.value(source) + "'");
  if (parser.isSet(frames)) {
    uint64_t n = 0;
    // Zero is refused as well as anything that is not a number.
    if (!ParseUInt(parser.value(frames), 1000000000000ull, n) || n == 0)
      return fail(frames, "expected a positive whole number, got '" + parser.value(frames) + "'");
    options.frames = static_cast<int64_t>(n);
  }
  TMotionAlarmSettings& a = options.alarm;
  TPipelineSettings& ps = a.Pipeline;
  const QString sizeLimit =
      QString("each side 1..%1 and at most %2 pixels").arg(kMaxImageSide).arg(kMaxImagePixels);
  if (parser.isSet(motionSize) && !ParseSize(parser.value(motionSize), a.MotionSize))
    return fail(motionSize,
                "expected WxH such as 480x320, " + sizeLimit + ", got '" + parser.value(motionSize) + "'");
  if (parser.isSet(canvas) && !ParseSize(parser.value(canvas), options.canvasSize))
    return fail(canvas,
                "expected WxH such as 640x480, " + sizeLimit + ", got '" + parser.value(canvas) + "'");
  if (parser.isSet(processes) && !ParseProcesses(parser.value(processes), a.Processes))
    return fail(processes,
                "expected a comma list of none, motion, track, got '" + parser.value(processes) + "'");
  // The tolerance array is written in place through data(); ParseRgb leaves it untouched when the
  // value is refused.
  if (parser.isSet(tolerance) && !ParseRgb(parser.value(tolerance), ps.DiffRGBTol.data()))
    return fail(tolerance, "expected R,G,B each 0..255, got '" + parser.value(tolerance) + "'");
  if (parser.isSet(marker)) {
    TAlphaColor c = 0;
    // "none" keeps the marker colour and only switches marking off, while a colour both sets it
    // and switches marking on.
    if (parser.value(marker) == "none") {
      ps.Options.SetDiffClr = false;
    } else if (ParseArgb(parser.value(marker), c)) {
      ps.SetDiffClr = c;
      ps.Options.SetDiffClr = true;
    } else {
      return fail(marker,
                  "expected AARRGGBB (8 hexadecimal digits) or none, got '" + parser.value(marker) + "'");
    }
  }
  if (parser.isSet(trackColor) && !ParseArgb(parser.value(trackColor), ps.ExtractColor))
    return fail(trackColor,
                "expected AARRGGBB (8 hexadecimal digits), got '" + parser.value(trackColor) + "'");
  if (parser.isSet(trackTolerance) && !ParseRgb(parser.value(trackTolerance), ps.ExtractRGBTol.data()))
    return fail(trackTolerance, "expected R,G,B each 0..255, got '" + parser.value(trackTolerance) + "'");
  if (parser.isSet(alpha)) {
    uint64_t n = 0;
    if (!ParseUInt(parser.value(alpha), 255, n))
      return fail(alpha, "expected a whole number 0..255, got '" + parser.value(alpha) + "'");
    ps.AlphaValue = static_cast<uint8_t>(n);
  }
  if (parser.isSet(threshold)) {
    uint64_t n = 0;
    if (!ParseUInt(parser.value(threshold), 100000000, n))
      return fail(threshold, "expected a whole number of pixels, got '" + parser.value(threshold) + "'");
    // A pixel count up to 100000000, stored as a float; without the option the alarm's default
    // threshold stays.
    a.Threshold = static_cast<float>(n);
  }
  if (parser.isSet(dilation)) ps.Options.Dilation = true;
  if (parser.isSet(erosion)) ps.Options.Erosion = true;
  if (parser.isSet(motionOnly)) ps.Options.RenderDifferOnly = true;
  if (parser.isSet(noFit)) ps.Options.FitImage = false;
  if (parser.isSet(direct)) {
    // Direct display empties the processes, as checking "Direct Render" does in the window.
    ps.Options.DirectRender = true;
    // This runs after --processes was applied, so --direct wins over it.
    a.Processes = TRgbEditModes{};
  }
  if (parser.isSet(arm)) a.AlarmOn = true;
  // Records which settings came from the command line separately from their values, because a
  // given value may be equal to the default and could not otherwise be told apart.
  TExplicitOptions& g = options.given;
  g.motionSize = parser.isSet(motionSize);
  g.processes = parser.isSet(processes);
  g.tolerance = parser.isSet(tolerance);
  g.marker = parser.isSet(marker);
  g.trackColor = parser.isSet(trackColor);
  g.trackTolerance = parser.isSet(trackTolerance);
  g.alpha = parser.isSet(alpha);
  g.dilation = parser.isSet(dilation);
  g.erosion = parser.isSet(erosion);
  g.motionOnly = parser.isSet(motionOnly);
  // `fit` records that --no-fit was given, not the fit state itself.
  g.fit = parser.isSet(noFit);
  g.direct = parser.isSet(direct);
  g.threshold = parser.isSet(threshold);
  g.arm = parser.isSet(arm);
  // An empty folder name, as in "--dump-motion=", is refused.
  if (parser.isSet(dumpMotion)) {
    options.dumpMotionDir = parser.value(dumpMotion);
    if (options.dumpMotionDir.isEmpty()) return fail(dumpMotion, "expected a folder");
  }
  if (parser.isSet(dumpCanvas)) {
    options.dumpCanvasDir = parser.value(dumpCanvas);
    if (options.dumpCanvasDir.isEmpty()) return fail(dumpCanvas, "expected a folder");
  }
  // In window mode the headless-only options are refused; in headless mode --slide-rate is checked
  // first, then --update-url. Only the first offending option is reported, and values parsed above
  // are reported before a misplaced option.
  if (!options.headless) {
    for (const QCommandLineOption* o : {&frames, &canvas, &dumpMotion, &dumpCanvas, &stats})
      if (parser.isSet(*o)) return fail(*o, "only applies with --headless");
  } else if (parser.isSet(slideRate)) {
    return fail(slideRate, "only applies to the window (headless mode shows each image once)");
  } else if (parser.isSet(updateUrl)) {
    return fail(updateUrl, "only applies to the window");
  }
  // In headless mode the branch above has already failed on --update-url, so the address is
  // checked here only for the window; surrounding spaces are trimmed before the check.
  if (parser.isSet(updateUrl)) {
    options.updateUrl = parser.value(updateUrl).trimmed();
    if (!IsWebAddress(options.updateUrl))
      return fail(updateUrl, "expected an http or https address, got '" + parser.value(updateUrl) + "'");
  }
  // These three are accepted in either mode.
  options.sound = parser.isSet(sound);
  options.reconnect = parser.isSet(reconnect);
  options.stats = parser.isSet(stats);
  if (parser.isSet(slideRate)) {
    bool ok = false;
    const double rate = parser.value(slideRate).toDouble(&ok);
    // The negated range test also refuses NaN: 0.05 or 61 fails, while 0.1 and 60 pass.
    if (!ok || !(rate >= 0.1 && rate <= 60.0))
      return fail(slideRate, "expected a number of images per second from 0.1 to 60, got '" +
                                 parser.value(slideRate) + "'");
    options.slideRate = rate;
  }
  return ParseResult::Ok;
}
