// The AT-SPI side of the Linux back end: the session of the program
// (libatspi initialised once, its signals dispatched before each use), the
// applications of the accessibility registry found by process id, and
// the two enumerations every element operation walks: the windows of a
// process and the children of an element. The dump and the path walk of
// an element action use the same two, so a path from one finds the same
// element in the other. libatspi asks an application one question at a
// time; where the dump asks the same few questions of many elements, it
// sends them together over libatspi's own D-Bus connection and waits once:
// the children of an element too (Fetch).
#pragma once

#include <atspi/atspi.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "computer/platform.h"
#include "linux/fetch.h"
#include "linux/tree_cache.h"
#include "linux/toplevels.h"

namespace oxel::computer::atspi {

/// Gives up one GObject reference (an accessible, an interface, a state
/// set) when its owner ends.
struct Unref {
  void operator()(void* object) const { g_object_unref(object); }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;
using Element = Ref<AtspiAccessible>;

/// A rectangle in screen coordinates.
struct Rect {
  int64_t x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

/// libatspi's state for this program. libatspi is not thread-safe: the
/// platform holds its lock around every use of the session and of the
/// functions below.
class Session {
 public:
  /// Initialises libatspi (once per process; a later session reuses it).
  /// Fails when the accessibility bus cannot be reached, and from then on
  /// for the life of the process (libatspi cannot try again).
  static Result<std::unique_ptr<Session>> open(Fetch how = Fetch::kTogether);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  /// Readies libatspi for one operation under the context: dispatches the
  /// signals that arrived since the last one (they keep libatspi's cache
  /// current) and bounds each D-Bus call by 1.5 s or the context's
  /// deadline, whichever is nearer, so that a hung application cannot hang
  /// the call.
  void begin(const Context& ctx);

  /// How this session fetches children: as opened, or one by one when
  /// libatspi cannot make elements of answers asked for together.
  Fetch fetch() const { return fetch_; }

 private:
  explicit Session(Fetch how) : fetch_(how) {}
  Fetch fetch_;
};

/// The process ids of the applications registered on the accessibility
/// bus, in the registry's order. Fails only when the context ends.
Result<std::vector<int64_t>> applications(const Context& ctx);

/// The process's top-level windows that are showing (hidden toplevels and
/// closed menus are left out), in the order of the accessibility tree.
/// None: an empty list. Fails only when the context ends.
Result<std::vector<Element>> windows(const Context& ctx, int64_t pid);

/// An element's rectangle on the screen; nothing when it has none (not
/// showing, not a component, or AT-SPI's "no extents" answer).
std::optional<Rect> extents(AtspiAccessible* e);

/// An element with what its enumeration learnt of it: its states as a bit
/// set (bit n for AtspiStateType n), its number of children (-1: not
/// known yet) and its item in the application's cache, when the walk has
/// one and the cache holds it.
struct Known {
  AtspiAccessible* element = nullptr;
  uint64_t states = 0;
  int children = -1;
  const Item* item = nullptr;
};

/// Reads the states and the number of children of an element.
Known knowOf(AtspiAccessible* e);

/// One child as enumerated: the element, what was learnt of it and its
/// rectangle (none for an element that is no component, such as a GTK 4
/// stack page: it is a container only).
struct Child {
  Element element;
  uint64_t states = 0;
  int children = -1;
  std::optional<Rect> rect;
  const Item* item = nullptr;
  Known known() const { return {element.get(), states, children, item}; }
};

/// What a walk learns of the element's application once, in one wait.
struct AppFacts {
  /// Its cache of its tree (tree_cache.h); nothing where it offers none or
  /// takes longer than half a second to answer.
  std::optional<TreeCache> cache;
  /// Whether it may be asked for all of an element's properties at once
  /// (GetAll): only toolkits seen to answer it are, as Qt 5 ends when
  /// asked.
  bool answersAll = false;
};

AppFacts appFactsOf(AtspiAccessible* e);

/// The element's item in the cache; null when it holds none.
const Item* itemOf(const TreeCache& cache, AtspiAccessible* e);

/// Calls `visit` with each child of the element that is on the screen, in
/// order, until `visit` returns false: a child that is SHOWING and has a
/// rectangle, or, among children none of which says SHOWING (GTK 4 sets it
/// on windows only), a VISIBLE one with an area; a VISIBLE child that is no
/// component is visited without a rectangle, its own children filtered
/// alike. The states, child counts and rectangles of all children are asked
/// for together; the children themselves as `how` says, a part at a time.
/// Fails only when the context ends (checked before each part, and before
/// each child fetched one by one).
Status eachChild(const Context& ctx, const Known& parent, Fetch how,
                 const std::function<bool(Child&)>& visit);

/// The children of each of the parents that eachChild would visit, all of
/// them, asked for together across the parents: a whole level of a tree
/// costs the waits of one element's children. The children of a parent the
/// application's cache holds come from it. The children's counts are not
/// asked (-1) unless the cache holds them: factsOf learns them of the
/// children that get rows. Fails only when the context ends.
Result<std::vector<std::vector<Child>>> eachChildOfAll(const Context& ctx,
                                                       const std::vector<Known>& parents,
                                                       const AppFacts& app);

/// What a dump row says of an element; the texts uncleaned.
struct Facts {
  std::string role;  // the role word (roles.h)
  int children = -1;  // the element's count of children, where it was not known
  std::string name;
  std::string desc;
  std::string value;  // the Value's number, or an editable text's text
  bool enabled = false;
  NodeStates states;
};

/// The row states of an element of the role with the state bits: checked
/// or not on toggles (by role, or CHECKABLE: GTK 4 omits CHECKABLE, and a
/// toggle button says PRESSED), selected, expanded or collapsed on
/// EXPANDABLE elements, focused.
NodeStates rowStates(AtspiRole role, uint64_t states);

/// The facts of several elements, asked for together (one wait for all
/// answers); the value only from the interface an element has. What an
/// element's cache item holds (role, name, description) is not asked; with
/// `answersAll` (AppFacts), the name, description and child count come in
/// one answer.
std::vector<Facts> factsOf(const std::vector<Known>& elements, bool answersAll = false);

/// The facts of one element, its states read first.
Facts factsOf(AtspiAccessible* e);

/// The accessible name of an element, uncleaned ("" when it has none).
std::string nameOf(AtspiAccessible* e);

/// The role word of an element.
std::string roleOf(AtspiAccessible* e);

/// Whether the element has the state now.
bool hasState(AtspiAccessible* e, AtspiStateType state);

/// Reads until `read` gives `want` or `limit` passes, letting the bus's
/// events through between readings (an application answers a write
/// asynchronously); the last reading either way.
std::string readUntil(const Context& ctx, const std::string& want,
                      const std::function<std::string()>& read,
                      std::chrono::milliseconds limit);

/// Whether bit `s` is set in a state bit set.
bool hasBit(uint64_t bits, AtspiStateType s);

/// Asks the application to give the element the keyboard focus; false
/// when it is no component or says no.
bool grabFocus(AtspiAccessible* e);

/// The element's whole text through the Text interface ("" without one).
std::string textOf(AtspiAccessible* e);

/// Whether the element takes a new text: it is EDITABLE and has the
/// EditableText interface.
bool takesText(AtspiAccessible* e);

/// Replaces the element's text (takesText must hold).
Status setText(AtspiAccessible* e, const std::string& text);

/// The current value of the Value interface; nothing without one.
std::optional<double> currentValue(AtspiAccessible* e);

/// Sets the Value interface's current value.
Status setCurrentValue(AtspiAccessible* e, double v);

/// Does the element's first action named in `names` (in the order of
/// `names`, case ignored); with `orFirst`, its first action when none is
/// named. False when the element has no such action.
Result<bool> doAction(AtspiAccessible* e, std::initializer_list<std::string_view> names,
                      bool orFirst);

/// Selects the element through its parent's Selection interface. False
/// when the parent has none.
Result<bool> selectInParent(AtspiAccessible* e);

/// The X window of an AT-SPI window: among the client windows of the same
/// process with the same title, the one whose rectangle is nearest; when
/// none has the title, the nearest of the process's; 0 when the process
/// has none.
::Window windowIdOf(const std::vector<x11::TopLevel>& tops, int64_t pid,
                    std::string_view title, const Rect& r);

}  // namespace oxel::computer::atspi
