// Requests from outside to end the program: signals on POSIX, console
// control events on Windows. One implementation file per OS
// (stopsignals-posix.cpp, stopsignals-win32.cpp).
#pragma once

#include <functional>

namespace oxel::stopsignals {

/// Runs `onStop` once, on a thread of its own, when the program is asked to
/// end from outside: SIGTERM, SIGINT or SIGHUP on POSIX; Ctrl+C, Ctrl+Break,
/// closing the console, log-off or shutdown on Windows. `onStop` cancels
/// what is running and returns once it has been cleaned up (it bounds its
/// own wait); the program then ends the way the request asks for (on POSIX
/// by the same signal with its default action, so the parent sees it), and
/// nothing else in the program runs after that.
///
/// Call once, at the start of main, before any other thread exists: on
/// POSIX the signals are blocked in the calling thread, and every thread
/// started later inherits that mask.
void install(std::function<void()> onStop);

}  // namespace oxel::stopsignals
