// Test main of the sound tests: as QtTestMain.cpp, but first a private PulseAudio server is started
// (TPulseServer::Shared()) and made this process's sound server, before the QApplication exists and
// Qt's audio backend first connects. Listing the tests starts no server. When the server cannot
// start, the program still runs and each test that needs it fails with the reason: scripts/setup
// installs PulseAudio, and a sound test that passes without a sound server has tested nothing.
#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "PulseServer.h"

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i)
    listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;

  TPulseServer& server = TPulseServer::Shared();
  if (!listing) {
    if (server.Start()) {
      server.ApplyToThisProcess();
    } else {
      std::fprintf(stderr, "No private PulseAudio server: %s\n", qPrintable(server.Error()));
    }
  }

  int result = 0;
  {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(icons);
    Q_INIT_RESOURCE(sounds);
    ::testing::InitGoogleTest(&argc, argv);
    result = RUN_ALL_TESTS();
  }
  server.Stop();
  return result;
}
