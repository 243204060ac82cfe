// What the comparisons of the two ways of fetching children share (the
// desktop and browser tests): both dumps of one application, taken until
// it holds still, and the element actions' path walk checked on rows.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/format.h"
#include "computer/desktop_rules.h"
#include "desktop_app.h"
#include "linux/linux_platform.h"

namespace oxel::computer::fetchtest {

/// A row as text, for messages.
inline std::string text(const Node& n) {
  return cat(n.depth, "|", n.path, "|", n.role, "|", n.name, "|", n.value, "|", n.desc, "|",
             n.x, ",", n.y, ",", n.w, ",", n.h, "|", n.enabled, "|", n.windowId, "|",
             n.states.checked.value_or(-1), n.states.mixed, n.states.selected,
             n.states.expanded.value_or(-1), n.states.focused, n.states.busy);
}

/// Where two dumps first differ, for messages; "" when they agree.
inline std::string firstDifference(const NodeList& a, const NodeList& b) {
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::string x = i < a.size() ? text(*a[i]) : "(none)";
    const std::string y = i < b.size() ? text(*b[i]) : "(none)";
    if (x != y) return cat("row ", i + 1, " of ", a.size(), "/", b.size(), ":\n  ", x, "\n  ", y);
  }
  return "";
}

/// What names a row: its place, role and name.
inline std::string named(const Node& n) { return cat(n.path, "|", n.role, "|", n.name); }

/// Whether two dumps hold the same elements, row for row.
inline bool sameElements(const NodeList& a, const NodeList& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (named(*a[i]) != named(*b[i])) return false;
  }
  return true;
}

/// Dumps the application one by one, together, and one by one again,
/// until the two one-by-one dumps hold the same elements (the application
/// is laid out) and at least `minRows` rows. The together dump must then
/// be the same, row for row; a row the application changed between the
/// one-by-one dumps (an animation: GTK 4's spinner moves) is held to its
/// element only. The element actions must find each tenth row's element
/// at the same point both ways.
inline void expectSameBothWays(pid_t pid, size_t minRows) {
  LinuxPlatform together(atspi::Fetch::kTogether), oneByOne(atspi::Fetch::kOneByOne);
  const Context ctx = Context::background();
  NodeList before, fast, after;
  const bool still = desktoptest::eventually([&] {
    auto a = oneByOne.dumpElements(ctx, pid, dumpLimits(0));
    auto b = together.dumpElements(ctx, pid, dumpLimits(0));
    auto c = oneByOne.dumpElements(ctx, pid, dumpLimits(0));
    if (!a || !b || !c) return false;
    before = std::move(*a), fast = std::move(*b), after = std::move(*c);
    return before.size() >= minRows && sameElements(before, after);
  }, std::chrono::seconds(60));
  ASSERT_TRUE(still) << "the application never held still with " << minRows << " rows: "
                     << firstDifference(before, after);
  ASSERT_EQ(fast.size(), before.size()) << firstDifference(before, fast);
  int moving = 0;
  for (size_t i = 0; i < fast.size(); ++i) {
    if (text(*before[i]) == text(*after[i])) {
      EXPECT_EQ(text(*fast[i]), text(*before[i])) << "row " << i + 1;
    } else {
      ++moving;
      EXPECT_EQ(named(*fast[i]), named(*before[i])) << "row " << i + 1;
    }
  }
  // Nearly all rows are held to every field.
  EXPECT_LE(moving, 3) << firstDifference(before, after);
  for (size_t i = 1; i < fast.size(); i += 10) {
    const Node& n = *fast[i];
    const ElementRef ref{pid, n.path, n.role, n.name};
    auto p = together.locateElement(ctx, ref);
    auto q = oneByOne.locateElement(ctx, ref);
    ASSERT_EQ(p.has_value(), q.has_value()) << text(n);
    if (!p) continue;
    EXPECT_EQ(*p, *q) << text(n);
    // The element the row describes: the centre of the row's rectangle, or
    // a point inside it when the application moved it a little since.
    if (n.w > 0 && n.h > 0) {
      const bool inside = p->x >= n.x && p->x < n.x + n.w && p->y >= n.y && p->y < n.y + n.h;
      EXPECT_TRUE(*p == centreOf(n.x, n.y, n.w, n.h) || inside)
          << p->x << "," << p->y << " away from " << text(n);
    }
  }
}

}  // namespace oxel::computer::fetchtest
