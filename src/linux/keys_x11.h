// Synthetic input on the server: a connection able to fake input (XTest),
// the server's keyboard map, changing rows of it, and waiting until the
// focused application has handled the input sent so far.
#pragma once

#include "linux/xlib.h"

#include "base/context.h"
#include "base/error.h"
#include "linux/keys_plan.h"
#include "linux/xconn.h"

namespace oxel::computer::x11 {

/// A new connection whose server fakes input; fails when XTest is missing.
Result<Connection> openInput();

/// A copy of the server's core keyboard map and of its modifier keycodes.
Result<Keymap> readKeymap(const Connection& c);

/// Replaces the rows in one request (the server tells every client once).
Status writeRows(const Connection& c, const Rows& rows);

/// Queues a press or release of the keycode.
void fakeKey(const Connection& c, int keycode, bool down);

/// Queues a stroke: press and release, Shift held around it when asked.
void fakeStroke(const Connection& c, const Stroke& s, int shiftKeycode);

/// Returns once the application that receives keys has handled every key
/// sent before the call. Applications translate a keycode when they read
/// its event, with the map of that moment: changing the map before then
/// makes them type something else. The focused window's client is asked a
/// _NET_WM_PING, which it answers in turn after the events before it; a
/// client that does not take pings gets a fixed settle time instead. A
/// client that does not answer within two seconds is taken as busy and not
/// waited for. Fails only when the context ends first.
Status awaitKeysHandled(const Connection& c, const Context& ctx);

}  // namespace oxel::computer::x11
