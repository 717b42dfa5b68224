/*
 * Checks how developer mode is decided: from the tracer id parsed out of the process status text,
 * from a command-line flag, and from a test override that outranks both. The second test reads
 * this process's own status, so its expectations hold whether or not a debugger is attached.
 */
#include "util/DeveloperMode.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app/ProgramOptions.h"

TEST(DeveloperMode, TracerPidFromStatusText) {
  const std::string head = "Name:\tqx_app_tests\nUmask:\t0022\nState:\tR (running)\nPid:\t4242\nPPid:\t1\n";
  const std::string tail = "Uid:\t0\t0\t0\t0\nGid:\t0\t0\t0\t0\n";
  struct Row {
    std::string text;
    int64_t pid;
  };
  // The key counts only at the start of a line, with nothing but digits after the tab. A missing
  // value, letters, trailing letters such as 12x, or a value too long for int64 all give 0.
  // XTracerPid is skipped in favour of the real line below it.
  const Row rows[] = {
      {head + "TracerPid:\t0\n" + tail, 0},
      {head + "TracerPid:\t31337\n" + tail, 31337},
      {head + "TracerPid:\t77", 77},  // last line without a line break
      {head + tail, 0},               // no such line
      {head + "TracerPid:\n" + tail, 0},
      {head + "TracerPid:\tabc\n" + tail, 0},
      {head + "TracerPid:\t12x\n" + tail, 0},
      {head + "TracerPid:\t1234567890123456789012\n" + tail, 0},
      {head + "XTracerPid:\t5\nTracerPid:\t0\n" + tail, 0},
      {"", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(TracerPidFromStatus(r.text), r.pid);
  }
}

TEST(DeveloperMode, OptionTracerAndTestSeam) {
  std::ifstream in("/proc/self/status");
  const std::string status((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const bool traced = TracerPidFromStatus(status) != 0;  // running the tests under a debugger

  SetDeveloperModeOption(false);
  EXPECT_EQ(DeveloperMode(), traced);
  SetDeveloperModeOption(true);
  EXPECT_TRUE(DeveloperMode());
  // The override wins over the option in both directions, and setting it back to nullopt returns
  // the decision to the option or the tracer.
  SetDeveloperModeForTests(false);
  EXPECT_FALSE(DeveloperMode());
  SetDeveloperModeOption(false);
  SetDeveloperModeForTests(true);
  EXPECT_TRUE(DeveloperMode());
  SetDeveloperModeForTests(std::nullopt);
  EXPECT_EQ(DeveloperMode(), traced);
}

TEST(DeveloperMode, CommandLineOption) {
  QString error, text;
  ProgramOptions plain;
  ASSERT_EQ(ParseProgramOptions({"QxVovoriRerur"}, plain, error, text), ParseResult::Ok);
  EXPECT_FALSE(plain.developer);
  // The flag is found wherever it stands among other options.
  for (const QStringList& args :
       {QStringList{"QxVovoriRerur", "--developer"},
        QStringList{"QxVovoriRerur", "--headless", "--developer", "--frames", "1"}}) {
    ProgramOptions o;
    ASSERT_EQ(ParseProgramOptions(args, o, error, text), ParseResult::Ok) << error.toStdString();
    EXPECT_TRUE(o.developer);
  }
  ASSERT_EQ(ParseProgramOptions({"QxVovoriRerur", "--help"}, plain, error, text), ParseResult::Help);
  EXPECT_TRUE(text.contains("--developer"));
}
