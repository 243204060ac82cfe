// Stop requests on Windows: console control events. Windows runs the
// handler on a thread of its own; the first event runs onStop, later ones
// wait for it to finish, and then the process ends: by Ctrl+C or
// Ctrl+Break with STATUS_CONTROL_C_EXIT, as the default handler would end
// it; on closing the console, log-off or shutdown by the system itself once
// the handler returns TRUE, as documented for those events.
#include <windows.h>

#include <functional>
#include <mutex>
#include <utility>

#include "base/stopsignals.h"

namespace oxel::stopsignals {
namespace {

std::function<void()>& stopAction() {
  static std::function<void()> action;
  return action;
}

std::once_flag& stopOnce() {
  static std::once_flag once;
  return once;
}

BOOL WINAPI onControl(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  // A second event blocks here until the first one's onStop has returned.
  std::call_once(stopOnce(), [] {
    if (stopAction()) stopAction()();
  });
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) {
    ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  }
  return TRUE;  // the system ends the process now
}

}  // namespace

void install(std::function<void()> onStop) {
  stopAction() = std::move(onStop);
  ::SetConsoleCtrlHandler(onControl, TRUE);
}

}  // namespace oxel::stopsignals
