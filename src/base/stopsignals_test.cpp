/*
 * Death tests for install: each child installs a clean-up, sends itself a stop signal, then sleeps
 * so long that only the signal can end it. EXPECT_EXIT checks that the child died by that signal
 * and that standard error holds exactly the clean-up's lines. The cases cover SIGTERM, SIGINT and
 * SIGHUP, a second signal during clean-up, and a signal ignored before install.
 */
#include "base/stopsignals.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

namespace oxel::stopsignals {
namespace {

using namespace std::chrono_literals;

// Writes straight to the descriptor, unbuffered, so the text is already out even when the signal
// ends the process before any stdio buffer could be flushed.
void say(std::string_view s) { (void)!::write(STDERR_FILENO, s.data(), s.size()); }

class StopSignals : public testing::TestWithParam<int> {
 protected:
  // The threadsafe style re-runs the test binary for the child instead of only forking, which the
  // threads started in the child need.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The clean-up runs to its end before the process ends, and the process
// ends by the very signal that asked for it (not by an exit status).
TEST_P(StopSignals, CleanUpRunsThenTheSignalEndsTheProcess) {
  const int sig = GetParam();
  EXPECT_EXIT(
      {
        install([] {
          say("begun\n");
          std::this_thread::sleep_for(200ms);
          say("cleaned up\n");
        });
        // A thread started later must not take the signal either.
        std::thread([sig] { ::kill(::getpid(), sig); }).join();
        std::this_thread::sleep_for(10s);
        say("still running\n");
        std::_Exit(0);
      },
      testing::KilledBySignal(sig), "^begun\ncleaned up\n$");
}

INSTANTIATE_TEST_SUITE_P(Table, StopSignals, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& i) {
                           return std::string(i.param == SIGTERM  ? "SIGTERM"
                                              : i.param == SIGINT ? "SIGINT"
                                                                  : "SIGHUP");
                         });

TEST(StopSignalsOnce, ASecondRequestDuringCleanUpChangesNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        install([] {
          say("stop\n");
          ::kill(::getpid(), SIGINT);
          // Since the pattern matches stop only once and the death must be by SIGTERM, the SIGINT
          // sent above neither reruns the clean-up nor becomes the ending signal.
          std::this_thread::sleep_for(100ms);
        });
        ::kill(::getpid(), SIGTERM);
        std::this_thread::sleep_for(10s);
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGTERM), "^stop\n$");
}

TEST(StopSignalsOnce, ASignalStartedIgnoredStaysIgnored) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::signal(SIGHUP, SIG_IGN);  // as nohup starts a program
        install([] { say("stop\n"); });
        ::kill(::getpid(), SIGHUP);
        std::this_thread::sleep_for(200ms);
        ::kill(::getpid(), SIGTERM);
        std::this_thread::sleep_for(10s);
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGTERM), "^stop\n$");
}

}  // namespace
}  // namespace oxel::stopsignals
