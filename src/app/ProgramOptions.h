// The program's command line: the window (no options), or headless mode with its source, frame
// count, sizes, processes, tolerances, colours and dumps. Parsing is separate from running so it can
// be tested without a camera or a display.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "pipeline/MotionPipeline.h"
#include "platform/AlphaColor.h"

// Where frames come from.
struct SourceSpec {
  enum class Kind { DefaultCamera, Camera, Demo, Images, File, Url };
  Kind kind = Kind::DefaultCamera;
  int cameraIndex = 0;    // camera:N
  uint32_t demoSeed = 1;  // demo:SEED
  QString location;       // the folder, file or address
  // The demo scene and still images come at 30 frames a second, like a camera; tests turn the pacing
  // off to run as fast as the pipeline takes frames (the frames are the same either way).
  bool paced = true;
};

// Which of the alarm's settings the command line gave: they win over the user's tuning kept in the
// settings file for that run.
struct TExplicitOptions {
  bool motionSize = false, processes = false, tolerance = false, marker = false, trackColor = false,
       trackTolerance = false, alpha = false, dilation = false, erosion = false, motionOnly = false,
       fit = false, direct = false, threshold = false, arm = false;
};

struct ProgramOptions {
  bool headless = false;
  SourceSpec source;
  // What the motion alarm starts with: the pipeline's settings, the motion bitmap size, the
  // processes, the threshold and the armed state. Its defaults are the program's defaults.
  TMotionAlarmSettings alarm;
  TExplicitOptions given;
  // Headless only: stop after N delivered frames, the render canvas, the dumps.
  std::optional<int64_t> frames;
  TMotionSize canvasSize{640, 480};
  QString dumpMotionDir;
  QString dumpCanvasDir;
  // Headless: play the alarm clip through the sound output like the window does; ALARM lines are then
  // printed only when a clip is (re)started. (The window always has its sound.)
  bool sound = false;
  // Reconnect a lost stream or camera with back-off instead of ending (headless; the window always
  // reconnects).
  bool reconnect = false;
  // Headless: at the end, one line on stderr with the frames counted and the time from a frame's
  // arrival to its count (median, 95th percentile, maximum).
  bool stats = false;
  // The window shows a folder of still images as a slide show at this many images per second.
  double slideRate = 2.0;
  // Maintainers: the developer tools (language capture and commands) without a debugger.
  bool developer = false;
  // Window: the web folder the update check asks instead of the maker's (an http or https address).
  QString updateUrl;
};

enum class ParseResult { Ok, Help, Version, Error };

// Parses the arguments (arguments[0] is the program). On Error, `error` names the option and says
// what is wrong; on Help and Version, `text` is what to print.
ParseResult ParseProgramOptions(const QStringList& arguments, ProgramOptions& options, QString& error,
                                QString& text);

// The value parsers, exposed for tests. Each returns false on anything but a well-formed value.
bool ParseSource(const QString& value, SourceSpec& source);
// The largest canvas and motion bitmap the command line takes: 16384 per side and 2^26 pixels in all
// (256 MiB at four bytes a pixel), so that a mistyped size is refused instead of exhausting memory.
constexpr int kMaxImageSide = 16384;
constexpr int64_t kMaxImagePixels = int64_t{1} << 26;
bool ParseSize(const QString& value, TMotionSize& size);   // "WxH", each 1..kMaxImageSide, kMaxImagePixels
bool ParseRgb(const QString& value, uint8_t out[3]);       // "R,G,B", each 0..255
bool ParseArgb(const QString& value, TAlphaColor& color);  // "AARRGGBB" hexadecimal, 8 digits
bool ParseProcesses(const QString& value, TRgbEditModes& processes);  // "none,motion,track"; "" = empty
