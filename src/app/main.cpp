// QxVovoriRerur: a motion alarm. Without options it opens its window; with --headless it runs the
// same camera manager and frame pipeline without one.
#include <QApplication>
#include <QStringList>
#include <cstdio>

#include "app/Headless.h"
#include "app/ProgramOptions.h"

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);

  ProgramOptions options;
  QString error, text;
  switch (ParseProgramOptions(arguments, options, error, text)) {
    case ParseResult::Help:
    case ParseResult::Version:
      std::fputs(qPrintable(text), stdout);
      return 0;
    case ParseResult::Error:
      std::fprintf(stderr, "QxVovoriRerur: %s\nTry 'QxVovoriRerur --help'.\n", qPrintable(error));
      return 2;
    case ParseResult::Ok:
      break;
  }

  if (options.headless) {
    // No window is shown: run on the offscreen platform so that no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName("QxVovoriRerur");
    return RunHeadless(options);
  }

  std::fputs("QxVovoriRerur: this build has no window yet; run it with --headless (see --help).\n", stderr);
  return 1;
}
