// Stop signals reach the event loop as a Qt signal, each of the three, and the defaults come back
// when the object goes.
#include "app/StopSignals.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

TEST(StopSignals, EachStopSignalIsServedOnTheEventLoop) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    TStopSignals stop;
    ASSERT_TRUE(stop.Installed());
    int received = 0;
    QObject::connect(&stop, &TStopSignals::stopRequested, [&received](int s) { received = s; });
    ASSERT_EQ(::raise(sig), 0);
    // The handler only wrote into the pipe; the event loop delivers it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return received != 0; }, 5000)) << sig;
    EXPECT_EQ(received, sig);
    EXPECT_TRUE(stop.Requested());
  }
  struct sigaction now = {};
  ::sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}
