// Test main of the Qt tests: one QApplication on the offscreen platform (no display needed), and
// standard paths in Qt's test mode so that no test touches the user's real folders.
#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  // The program's resources live in the static qx_app library.
  Q_INIT_RESOURCE(icons);
  Q_INIT_RESOURCE(sounds);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
