// QxVovoriRerur: a motion alarm. Without options it opens its window; with --headless it runs the
// same camera manager and frame pipeline without one.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSessionManager>
#include <QStringList>
#include <QStyle>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "app/Headless.h"
#include "app/MainForm.h"
#include "app/ProgramOptions.h"
#include "app/StopSignals.h"
#include "update/UpdateManager.h"
#include "util/DeveloperMode.h"

namespace {

int RunWindow(QApplication& app, const ProgramOptions& options) {
  TMainFormSetup setup;
  // The window opens the source itself, through a keeper that reconnects a lost stream or camera.
  setup.Settings = options.alarm;
  setup.Given = options.given;
  setup.Source = options.source;
  setup.SourceSettings = TSourceKeeperSettings::ForWindow(options);
  // The update check (on every fifth start) asks the maker's site, or the --update-url folder.
  setup.UpdateManager = &UpdateManager();
  if (!options.updateUrl.isEmpty()) setup.UpdateManager->SetUpdateInfoRootUrl(options.updateUrl);

  // A stop request may come while the window is still being built: it is kept and served as soon
  // as the window exists.
  TStopSignals stopSignals;
  TMainForm* form = nullptr;
  QObject::connect(&stopSignals, &TStopSignals::stopRequested, [&form](int) {
    if (form != nullptr) form->close();
  });

  TMainForm window(std::move(setup));
  form = &window;

  // The program ends with its window, whatever other windows (a toast) are still on screen.
  QObject::connect(&window, &TMainForm::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
  // The session ending closes the window like the user would; whatever ends the event loop, the
  // settings are written before the program goes.
  QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
                   [&window](QSessionManager&) { window.close(); });
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, [&window] { window.FormDestroy(); });

  int code = 0;
  if (stopSignals.Requested()) {
    window.close();
  } else {
    // The size the window returns to when the user leaves the maximised state: most of the screen,
    // centred, so that it fits together with its frame.
    const QScreen* screen = window.screen();
    if (screen != nullptr) {
      const QRect avail = screen->availableGeometry();
      const QSize restored = (avail.size() * 4 / 5).expandedTo(window.minimumSize()).boundedTo(avail.size());
      window.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, restored, avail));
    }
    window.showMaximized();
    // Without a window manager (a kiosk, a bare X server) the maximise request is ignored: then the
    // window is sized to the screen itself, so the picture gets the whole screen either way.
    QTimer::singleShot(500, &window, [&window] {
      const QScreen* s = window.screen();
      if (s == nullptr || window.isFullScreen()) return;
      const QRect avail = s->availableGeometry();
      if (window.frameGeometry().width() < avail.width() * 9 / 10 ||
          window.frameGeometry().height() < avail.height() * 9 / 10) {
        if (window.isMaximized()) window.setGeometry(avail);
      }
    });
    code = QApplication::exec();
  }
  window.FormDestroy();
  form = nullptr;
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i)
    arguments << QString::fromLocal8Bit(argv[i]);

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
  SetDeveloperModeOption(options.developer);

  if (options.headless) {
    // No window is shown: run on the offscreen platform so that no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName("QxVovoriRerur");
    return RunHeadless(options);
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName("QxVovoriRerur");
  // The desktop entry the package installs: Wayland desktops match the window to its menu entry
  // and icon by this name.
  QGuiApplication::setDesktopFileName(QStringLiteral("example.quillon.QxVovoriRerur"));
  // The alarm clips and the icons live in the static qx_app library.
  Q_INIT_RESOURCE(sounds);
  Q_INIT_RESOURCE(icons);
  return RunWindow(app, options);
}
