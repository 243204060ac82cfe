// Every X header the back end uses, included in one place: Xlib defines
// Status (and Bool) as macros, which would rename the project's own Status
// in whatever follows. Include X headers only through this file.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/Xfixes.h>

#undef Status
#undef Bool
