// The command line: any arguments (split from the input at NUL bytes) parse to Ok, Help, Version or
// an error that names what is wrong; nothing throws and no accepted size is past the limits.
#include <QCoreApplication>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/ProgramOptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QStringList arguments{QStringLiteral("QxVovoriRerur")};
  const char* text = reinterpret_cast<const char*>(data);
  size_t begin = 0;
  for (size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == 0) {
      arguments << QString::fromUtf8(text + begin, static_cast<qsizetype>(i - begin));
      begin = i + 1;
    }
  }
  if (arguments.size() > 64) return 0;
  ProgramOptions options;
  QString error, out;
  switch (ParseProgramOptions(arguments, options, error, out)) {
    case ParseResult::Error:
      if (error.isEmpty()) std::abort();
      break;
    case ParseResult::Help:
      if (!out.startsWith(QStringLiteral("Usage: QxVovoriRerur"))) std::abort();
      break;
    case ParseResult::Version:
      if (out.isEmpty()) std::abort();
      break;
    case ParseResult::Ok:
      for (const TMotionSize s : {options.canvasSize, options.alarm.MotionSize}) {
        if (s.Width < 1 || s.Height < 1 || s.Width > kMaxImageSide ||
            static_cast<int64_t>(s.Width) * s.Height > kMaxImagePixels)
          std::abort();
      }
      break;
  }
  return 0;
}
