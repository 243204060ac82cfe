// The contract every back end keeps, as one typed test suite: each back
// end instantiates it with a prepared desktop (the Windows back end under
// the fake interpreter, the Linux one on the test desktop). Refusals,
// dump limits, the press fallback, the read-back of a write and the
// centre of a located element are tested here once, not per back end.
//
// Where a back end differs on purpose, the case says so here. None does
// today: both keep every case, the Linux back end reading back what
// AT-SPI shows and the Windows one what the value pattern shows.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "computer/desktop_rules.h"
#include "computer/platform.h"

namespace oxel::computer::contract {

/// An element of the prepared application by its row's role and name.
struct Named {
  std::string role, name;
};

/// A desktop prepared for the suite: one application showing a window
/// whose tree is at least two levels deep and holds the named elements.
class Desk {
 public:
  virtual ~Desk() = default;
  virtual Platform& platform() = 0;
  /// The prepared application.
  virtual int64_t pid() const = 0;
  /// A running process that shows no window.
  virtual int64_t windowlessPid() const = 0;
  /// Presses through an accessibility action.
  virtual Named pressable() const = 0;
  /// Has no action that presses: a press gives its centre to click.
  virtual Named actionless() const = 0;
  /// Takes a text and shows it back.
  virtual Named editable() const = 0;
  /// Takes no value at all.
  virtual Named valueless() const = 0;
  /// Whether the application saw the element pressed (waits a while).
  virtual bool sawPressed(const Named& element) = 0;
};

inline std::string toUpperAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

/// Each instantiation passes a type with `static std::unique_ptr<Desk>
/// open()`.
template <class Opener>
class PlatformContract : public testing::Test {
 protected:
  void SetUp() override {
    desk_ = Opener::open();
    ASSERT_NE(desk_, nullptr);
    auto rows = dump(dumpLimits(0));
    ASSERT_TRUE(rows) << rows.error().message();
    rows_ = std::move(*rows);
  }

  Result<NodeList> dump(DumpLimits limits) {
    return desk_->platform().dumpElements(ctx_, desk_->pid(), limits);
  }

  // The dumped row of a named element; fails the test when absent.
  const Node& row(const Named& n) {
    auto it = std::ranges::find_if(rows_, [&](const auto& r) {
      return r->depth > 0 && r->role == n.role && r->name == n.name;
    });
    if (it == rows_.end()) {
      ADD_FAILURE() << "no row " << n.role << " " << n.name;
      static const Node none;
      return none;
    }
    return **it;
  }

  ElementRef ref(const Node& n) const {
    return {.pid = desk_->pid(), .path = n.path, .role = n.role, .name = n.name};
  }

  Platform& p() { return desk_->platform(); }

  const Context ctx_ = Context::background().withTimeout(std::chrono::seconds(30));
  std::unique_ptr<Desk> desk_;
  NodeList rows_;
};

TYPED_TEST_SUITE_P(PlatformContract);

TYPED_TEST_P(PlatformContract, EachWindowOpensWithAHeaderRow) {
  ASSERT_GE(this->rows_.size(), 2u);
  const Node& header = *this->rows_[0];
  EXPECT_EQ(header.depth, 0);
  EXPECT_EQ(header.role, "Window");
  EXPECT_NE(header.windowId, 0);
  for (const auto& n : this->rows_) {
    if (n->depth > 0) EXPECT_EQ(n->windowId, 0) << n->path;
    EXPECT_LE(n->depth, kDefaultDepth) << n->path;
  }
}

TYPED_TEST_P(PlatformContract, TheDumpKeepsItsLimits) {
  auto shallow = this->dump({.maxDepth = 1, .maxRows = kMaxRows});
  ASSERT_TRUE(shallow) << shallow.error().message();
  ASSERT_FALSE(shallow->empty());
  EXPECT_LT(shallow->size(), this->rows_.size());
  for (const auto& n : *shallow) EXPECT_LE(n->depth, 1) << n->path;

  auto few = this->dump({.maxDepth = kMaxDepth, .maxRows = 3});
  ASSERT_TRUE(few) << few.error().message();
  ASSERT_GE(few->size(), 3u);
  // The rows kept are the first rows of the whole dump; past the cap only
  // the header rows of the other windows follow.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ((*few)[i]->path, this->rows_[i]->path);
  for (size_t i = 3; i < few->size(); ++i) EXPECT_EQ((*few)[i]->depth, 0) << (*few)[i]->path;
}

TYPED_TEST_P(PlatformContract, APressPressesThroughTheElement) {
  const Named named = this->desk_->pressable();
  auto r = this->p().pressElement(this->ctx_, this->ref(this->row(named)));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, PressOutcome{.pressed = true});
  EXPECT_TRUE(this->desk_->sawPressed(named));
}

TYPED_TEST_P(PlatformContract, APressWithoutActionGivesTheCentreToClick) {
  const Node& n = this->row(this->desk_->actionless());
  auto r = this->p().pressElement(this->ctx_, this->ref(n));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_FALSE(r->pressed);
  EXPECT_EQ(r->clickAt, centreOf(n.x, n.y, n.w, n.h));
}

TYPED_TEST_P(PlatformContract, LocateGivesTheCentreOfTheRow) {
  for (const Named& named : {this->desk_->pressable(), this->desk_->editable()}) {
    const Node& n = this->row(named);
    auto r = this->p().locateElement(this->ctx_, this->ref(n));
    ASSERT_TRUE(r) << named.name << ": " << r.error().message();
    EXPECT_EQ(*r, centreOf(n.x, n.y, n.w, n.h)) << named.name;
  }
}

TYPED_TEST_P(PlatformContract, AWriteIsReadBack) {
  const Node& n = this->row(this->desk_->editable());
  for (std::string_view text : {"contract 文本", ""}) {
    auto r = this->p().setElementValue(this->ctx_, this->ref(n), text);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->readBack, std::optional<std::string>(text));
  }
}

TYPED_TEST_P(PlatformContract, AnElementWithoutValueTakesNone) {
  const Node& n = this->row(this->desk_->valueless());
  auto r = this->p().setElementValue(this->ctx_, this->ref(n), "x");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrorKind::kUnsupported)) << r.error().message();
}

// Every operation that finds an element refuses, with kChanged, one whose
// path, role or name no longer match; names compare without case.
TYPED_TEST_P(PlatformContract, AChangedElementIsRefused) {
  const Node& n = this->row(this->desk_->pressable());
  const std::string upper = toUpperAscii(n.name);
  ASSERT_TRUE(this->p().locateElement(this->ctx_, {this->desk_->pid(), n.path, n.role, upper}))
      << "names compare without case";
  struct Case {
    std::string path, role, name;
  };
  const Case cases[] = {
      {n.path + ".99", n.role, ""},    // no such child
      {"1.999", n.role, ""},           // no such sibling
      {"9", "Window", ""},             // no such window
      {"0", "Window", ""},
      {"1.x", n.role, ""},
      {"", n.role, ""},
      {n.path, "Slider", ""},          // another kind there now
      {n.path, n.role, n.name + "x"},  // another name there now
  };
  for (const Case& c : cases) {
    const ElementRef ref{this->desk_->pid(), c.path, c.role, c.name};
    auto located = this->p().locateElement(this->ctx_, ref);
    ASSERT_FALSE(located) << c.path;
    EXPECT_TRUE(located.error().is(ErrorKind::kChanged)) << c.path << ": " << located.error().message();
    auto pressed = this->p().pressElement(this->ctx_, ref);
    ASSERT_FALSE(pressed) << c.path;
    EXPECT_TRUE(pressed.error().is(ErrorKind::kChanged)) << c.path;
    auto written = this->p().setElementValue(this->ctx_, ref, "x");
    ASSERT_FALSE(written) << c.path;
    EXPECT_TRUE(written.error().is(ErrorKind::kChanged)) << c.path;
  }
}

TYPED_TEST_P(PlatformContract, AProcessWithoutWindowsHasNothingToFind) {
  const int64_t pid = this->desk_->windowlessPid();
  auto dump = this->p().dumpElements(this->ctx_, pid, dumpLimits(0));
  ASSERT_FALSE(dump);
  EXPECT_TRUE(dump.error().is(ErrorKind::kNotFound)) << dump.error().message();
  EXPECT_EQ(dump.error().message(), errNoWindow(pid).message());
  const ElementRef ref{pid, "1", "Window", ""};
  auto pressed = this->p().pressElement(this->ctx_, ref);
  ASSERT_FALSE(pressed);
  EXPECT_TRUE(pressed.error().is(ErrorKind::kNotFound)) << pressed.error().message();
  auto located = this->p().locateElement(this->ctx_, ref);
  ASSERT_FALSE(located);
  EXPECT_TRUE(located.error().is(ErrorKind::kNotFound)) << located.error().message();
}

REGISTER_TYPED_TEST_SUITE_P(PlatformContract, EachWindowOpensWithAHeaderRow,
                            TheDumpKeepsItsLimits, APressPressesThroughTheElement,
                            APressWithoutActionGivesTheCentreToClick,
                            LocateGivesTheCentreOfTheRow, AWriteIsReadBack,
                            AnElementWithoutValueTakesNone, AChangedElementIsRefused,
                            AProcessWithoutWindowsHasNothingToFind);

}  // namespace oxel::computer::contract
