// Stop requests on POSIX: SIGTERM, SIGINT and SIGHUP are blocked in every
// thread and taken by one thread of their own with sigwait, so the clean-up
// runs as ordinary code, not inside a signal handler.
#include <signal.h>
#include <unistd.h>

#include <thread>
#include <utility>

#include "base/stopsignals.h"

namespace oxel::stopsignals {
namespace {

// The stop signals the program was not started with ignored: one that a
// parent set to be ignored (nohup, a shell's background job) stays so.
// Linux would queue an ignored signal that is blocked, so it is left out of
// the set rather than waited for.
sigset_t stopSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction now {};
    if (::sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    sigaddset(&set, sig);
  }
  return set;
}

// Ends the process by the signal with its default action, so that the
// parent sees how it ended. Other threads keep the signal blocked; raise
// sends it to this thread, where it is unblocked.
[[noreturn]] void endBy(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(sig);
  // Only reached if the default action did not end us (it always does for
  // these three): end anyway, with the shell's status for a signal.
  ::_exit(128 + sig);
}

}  // namespace

void install(std::function<void()> onStop) {
  const sigset_t set = stopSet();
  // Threads started from now on inherit this mask: none of them can be
  // ended by these signals behind the clean-up's back.
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  bool any = false;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) any = any || sigismember(&set, sig) == 1;
  if (!any) return;  // every request is ignored: nothing to wait for
  std::thread([set, onStop = std::move(onStop)] {
    int sig = 0;
    while (::sigwait(&set, &sig) != 0) {
    }
    onStop();
    endBy(sig);
  }).detach();
}

}  // namespace oxel::stopsignals
