/*
 * Checks how the command line is parsed into ProgramOptions by ParseProgramOptions and by the
 * helpers ParseSource, ParseProcesses and ParseSize. Each test hands a fresh ProgramOptions to the
 * parser and checks three things: the ParseResult, the fields it filled, and, on failure, that the
 * error text names the offending option. The tests cover the defaults, every option taken
 * together, the split between window and headless options, the help text's defaults, and a table
 * of bad values.
 */
#include "app/ProgramOptions.h"

#include <gtest/gtest.h>

namespace {
// Takes args by value, so the program name put in front as the first argument never reaches the
// caller's list; the help or version text the parser writes is thrown away here.
ParseResult Parse(QStringList args, ProgramOptions& o, QString& error) {
  QString text;
  args.prepend("QxVovoriRerur");
  return ParseProgramOptions(args, o, error, text);
}
}  // namespace

// With no options at all, each field should keep the value the program starts with; an unset
// threshold stays an empty optional rather than zero.
TEST(ProgramOptions, DefaultsWithoutOptions) {
  ProgramOptions o;
  QString error;
  ASSERT_EQ(Parse({}, o, error), ParseResult::Ok);
  EXPECT_FALSE(o.headless);
  EXPECT_EQ(o.source.kind, SourceSpec::Kind::DefaultCamera);
  EXPECT_FALSE(o.frames.has_value());
  EXPECT_EQ(o.alarm.MotionSize, (TMotionSize{480, 320}));
  EXPECT_EQ(o.canvasSize, (TMotionSize{640, 480}));
  EXPECT_EQ(o.alarm.Processes, TRgbEditModes{TRgbEditMode::smMotionDiffer});
  EXPECT_TRUE(o.alarm.Pipeline.Options.SetDiffClr);
  EXPECT_EQ(o.alarm.Pipeline.SetDiffClr, TAlphaColor{0xFFFF0000});
  EXPECT_EQ(o.alarm.Pipeline.ExtractColor, 0xFFC58B6Eu);
  EXPECT_EQ(o.alarm.Pipeline.AlphaValue, 100);
  EXPECT_TRUE(o.alarm.Pipeline.Options.FitImage);
  EXPECT_FALSE(o.alarm.Threshold.has_value());
  EXPECT_FALSE(o.alarm.AlarmOn);
}

// Gives every option at once; --processes names motion,track, yet the --direct after it still
// leaves the process set empty.
TEST(ProgramOptions, EveryHeadlessOption) {
  ProgramOptions o;
  QString error;
  ASSERT_EQ(Parse({"--headless", "--source",          "demo:7",       "--frames",
                   "300",        "--motion-size",     "640x480",      "--canvas",
                   "320x200",    "--processes",       "motion,track", "--tolerance",
                   "1,2,3",      "--marker",          "none",         "--track-color",
                   "FF102030",   "--track-tolerance", "4,5,6",        "--alpha",
                   "255",        "--dilation",        "--erosion",    "--motion-only",
                   "--no-fit",   "--direct",          "--threshold",  "77",
                   "--arm",      "--dump-motion",     "/tmp/m",       "--dump-canvas",
                   "/tmp/c",     "--sound",           "--reconnect"},
                  o, error),
            ParseResult::Ok)
      << error.toStdString();
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.source.kind, SourceSpec::Kind::Demo);
  EXPECT_EQ(o.source.demoSeed, 7u);
  EXPECT_EQ(*o.frames, 300);
  const TMotionAlarmSettings& a = o.alarm;
  const TPipelineOptions& opt = a.Pipeline.Options;
  EXPECT_EQ(a.MotionSize, (TMotionSize{640, 480}));
  EXPECT_EQ(o.canvasSize, (TMotionSize{320, 200}));
  EXPECT_TRUE(a.Processes.Empty());  // --direct empties them, as "Direct Render" does
  EXPECT_EQ(a.Pipeline.DiffRGBTol[2], 3);
  EXPECT_FALSE(opt.SetDiffClr);  // --marker none
  EXPECT_EQ(a.Pipeline.ExtractColor, 0xFF102030u);
  EXPECT_EQ(a.Pipeline.ExtractRGBTol[0], 4);
  EXPECT_EQ(a.Pipeline.AlphaValue, 255);
  EXPECT_TRUE(opt.Dilation && opt.Erosion && opt.RenderDifferOnly && opt.DirectRender && a.AlarmOn);
  EXPECT_FALSE(opt.FitImage);
  // The threshold comes back as a float, so "77" is compared as 77.0f.
  EXPECT_EQ(*a.Threshold, 77.0f);
  EXPECT_EQ(o.dumpMotionDir, "/tmp/m");
  EXPECT_EQ(o.dumpCanvasDir, "/tmp/c");
  EXPECT_TRUE(o.sound && o.reconnect);
}

// A run without --headless takes the alarm options and --slide-rate, but refuses the options that
// only headless mode uses.
TEST(ProgramOptions, TheWindowTakesTheAlarmOptionsAndRefusesTheHeadlessOnes) {
  ProgramOptions o;
  QString error;
  ASSERT_EQ(Parse({"--arm", "--tolerance", "5,6,7", "--threshold", "100", "--motion-size", "320x240",
                   "--processes", "motion,track", "--slide-rate", "0.5"},
                  o, error),
            ParseResult::Ok)
      << error.toStdString();
  EXPECT_TRUE(o.alarm.AlarmOn);
  EXPECT_EQ(o.alarm.Pipeline.DiffRGBTol, (std::array<uint8_t, 3>{5, 6, 7}));
  EXPECT_EQ(o.slideRate, 0.5);
  for (const char* headlessOnly : {"--frames", "--canvas", "--dump-motion", "--dump-canvas"}) {
    ProgramOptions w;
    // Each headless-only option gets a value that would be accepted, so the error can only come
    // from the missing --headless: "5" for --frames, a size for --canvas, and a path for the dump
    // folders.
    const QString value = QString(headlessOnly) == "--canvas" ? "320x200" : "/tmp/x";
    EXPECT_EQ(Parse({headlessOnly, QString(headlessOnly) == "--frames" ? "5" : value}, w, error),
              ParseResult::Error)
        << headlessOnly;
    EXPECT_TRUE(error.contains(headlessOnly) && error.contains("--headless")) << error.toStdString();
  }
  ProgramOptions stats;
  EXPECT_EQ(Parse({"--stats"}, stats, error), ParseResult::Error);
  EXPECT_TRUE(error.contains("--stats") && error.contains("--headless")) << error.toStdString();
  // The same ProgramOptions is reused after the failed parse; adding --headless turns the refusal
  // into Ok.
  EXPECT_EQ(Parse({"--headless", "--stats"}, stats, error), ParseResult::Ok) << error.toStdString();
  EXPECT_TRUE(stats.stats);
  ProgramOptions h;
  // The rule also works the other way round: --slide-rate belongs to the window and is refused
  // with --headless.
  EXPECT_EQ(Parse({"--headless", "--slide-rate", "2"}, h, error), ParseResult::Error);
  EXPECT_TRUE(error.contains("--slide-rate")) << error.toStdString();
}

// The help's defaults are checked against a default-built TMotionAlarmSettings, so the help text
// and the real starting values cannot drift apart.
TEST(ProgramOptions, TheHelpShowsTheDefaultsTheProgramStartsWith) {
  ProgramOptions o;
  QString error, text;
  ASSERT_EQ(ParseProgramOptions({"QxVovoriRerur", "--help"}, o, error, text), ParseResult::Help);
  const TMotionAlarmSettings d;
  text = text.simplified();  // the help wraps long lines
  // The closing parenthesis makes each match end where the help's "(default ...)" remark ends, so
  // a longer value with the same start would not pass.
  EXPECT_TRUE(text.contains(QString("default %1,%2,%3)")
                                .arg(d.Pipeline.DiffRGBTol[0])
                                .arg(d.Pipeline.DiffRGBTol[1])
                                .arg(d.Pipeline.DiffRGBTol[2])));
  EXPECT_TRUE(text.contains(QString("default %1x%2)").arg(d.MotionSize.Width).arg(d.MotionSize.Height)));
  EXPECT_TRUE(text.contains("default FFC58B6E)"));
  EXPECT_TRUE(text.contains("default motion)"));
}

// For sources, kind and location are checked only when parsing succeeds; "camera:2" is accepted
// but leaves location empty.
TEST(ProgramOptions, SourcesAndProcesses) {
  struct Case {
    const char* text;
    bool ok;
    SourceSpec::Kind kind;
    const char* location;
  } cases[] = {
      {"camera", true, SourceSpec::Kind::Camera, ""},
      {"camera:2", true, SourceSpec::Kind::Camera, ""},
      {"demo", true, SourceSpec::Kind::Demo, ""},
      {"images:/tmp/x", true, SourceSpec::Kind::Images, "/tmp/x"},
      {"file:/a b.avi", true, SourceSpec::Kind::File, "/a b.avi"},
      {"url:http://h/s", true, SourceSpec::Kind::Url, "http://h/s"},
      {"camera:x", false, {}, ""},
      {"demo:-1", false, {}, ""},
      {"file:", false, {}, ""},
      {"webcam", false, {}, ""},
  };
  for (const auto& c : cases) {
    SourceSpec s;
    EXPECT_EQ(ParseSource(c.text, s), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(s.kind, c.kind) << c.text;
      EXPECT_EQ(s.location, QString(c.location)) << c.text;
    }
  }
  // The set starts non-empty, which proves that "" actively clears it rather than leaving it
  // untouched.
  TRgbEditModes m{TRgbEditMode::smMotionDiffer};
  EXPECT_TRUE(ParseProcesses("", m));
  EXPECT_TRUE(m.Empty());  // the empty string is the empty set
  EXPECT_TRUE(ParseProcesses("none", m));
  // "none" is not the empty set here; it gives a set whose Byte() is 1.
  EXPECT_EQ(m.Byte(), 1);
  // A single unknown name makes the whole list fail.
  EXPECT_FALSE(ParseProcesses("motion,fast", m));
}

// Cases that need headless mode include --headless, so the refusal comes from the bad value and
// not from the mode.
TEST(ProgramOptions, BadValuesNameTheOption) {
  struct Case {
    QStringList args;
    const char* mentions;
  } cases[] = {
      {{"--headless", "--frames", "0"}, "--frames"},
      {{"--headless", "--frames", "ten"}, "--frames"},
      {{"--motion-size", "480"}, "--motion-size"},
      {{"--headless", "--canvas", "0x10"}, "--canvas"},
      // Sizes past the limit (16384 a side, 2^26 pixels) are refused, not allocated.
      {{"--headless", "--canvas", "100000x100000"}, "at most 67108864 pixels"},
      {{"--headless", "--canvas", "16385x1"}, "--canvas"},
      {{"--motion-size", "46341x46341"}, "--motion-size"},
      {{"--motion-size", "16384x4097"}, "--motion-size"},
      {{"--tolerance", "1,2"}, "--tolerance"},
      {{"--tolerance", "1,2,256"}, "--tolerance"},
      {{"--marker", "red"}, "--marker"},
      {{"--track-color", "FFF"}, "--track-color"},
      {{"--alpha", "300"}, "--alpha"},
      {{"--processes", "all"}, "--processes"},
      {{"--threshold", "-5"}, "--threshold"},
      {{"--source", "tv"}, "--source"},
      {{"--slide-rate", "0"}, "--slide-rate"},
      {{"--slide-rate", "fast"}, "--slide-rate"},
      {{"--bogus"}, "bogus"},
      {{"--frames"}, "frames"},
  };
  for (const auto& c : cases) {
    ProgramOptions o;
    QString error;
    EXPECT_EQ(Parse(c.args, o, error), ParseResult::Error) << c.args.join(' ').toStdString();
    EXPECT_TRUE(error.contains(c.mentions)) << error.toStdString();
  }
  // 16384x4096 and 8192x8192 are both exactly 67108864 pixels, the limit itself, while 16384x4097
  // goes over it by 16384; 46341x46341 is past the 16384 limit on each side, and its product,
  // 2147488281, also exceeds a signed 32-bit int.
  TMotionSize size;
  EXPECT_TRUE(ParseSize("16384x4096", size));  // the largest sizes taken
  EXPECT_TRUE(ParseSize("8192x8192", size));
  EXPECT_EQ(size.Width, 8192);
}

// The help lists the headless options as well, and starts with the program's name.
TEST(ProgramOptions, HelpAndVersion) {
  ProgramOptions o;
  QString error, text;
  EXPECT_EQ(ParseProgramOptions({"QxVovoriRerur", "--help"}, o, error, text), ParseResult::Help);
  EXPECT_TRUE(text.contains("--dump-motion"));
  // The program's name, also before the application object exists (main() parses first).
  EXPECT_TRUE(text.startsWith("Usage: QxVovoriRerur [options]\n")) << text.toStdString();
  // The version text starts with the program name followed by a space.
  EXPECT_EQ(ParseProgramOptions({"QxVovoriRerur", "--version"}, o, error, text), ParseResult::Version);
  EXPECT_TRUE(text.startsWith("QxVovoriRerur "));
}
