/*
 * Checks Context: background never ends, cancellation reaches children but not parents, a child
 * keeps an earlier deadline, sleep wakes on cancellation, errors keep their cause and kind, and
 * peer and progress pass to children with the nearest setting winning.
 */
#include "base/context.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace oxel {
namespace {

using namespace std::chrono_literals;

TEST(Context, BackgroundNeverEnds) {
  Context c = Context::background();
  EXPECT_FALSE(c.done());
  EXPECT_FALSE(c.deadline().has_value());
  // The full 1 ms passes and sleep succeeds, since nothing ends a background context.
  EXPECT_TRUE(c.sleep(1ms).has_value());
}

TEST(Context, CancelReachesChildrenNotParents) {
  Context parent = Context::background().withCancel();
  Context child = parent.withTimeout(1h);
  Context grandchild = child.withCancel();
  // Cancelling the grandchild leaves its ancestors running; only the parent's cancel reaches
  // child, and the error is cancellation even though child also has a deadline.
  grandchild.cancel();
  EXPECT_FALSE(child.done());
  parent.cancel();
  ASSERT_TRUE(child.err().has_value());
  EXPECT_TRUE(child.err()->is(ErrorKind::kCancelled));
  EXPECT_TRUE(child.stopToken().stop_requested());
}

TEST(Context, ChildKeepsEarlierDeadline) {
  Context parent = Context::background().withTimeout(10ms);
  Context child = parent.withTimeout(1h);
  EXPECT_EQ(child.deadline(), parent.deadline());
  // The one-hour sleep ends at the inherited 10 ms deadline with the deadline error, not
  // cancellation.
  auto st = child.sleep(1h);
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().is(ErrorKind::kDeadlineExceeded));
}

TEST(Context, SleepEndsAtCancellation) {
  Context c = Context::background().withCancel();
  std::thread t([&] {
    std::this_thread::sleep_for(20ms);
    c.cancel();
  });
  const auto start = Clock::now();
  auto st = c.sleep(1h);
  t.join();
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().is(ErrorKind::kCancelled));
  // The 10 s bound only checks that the one-hour sleep was cut short, with room for a slow
  // machine.
  EXPECT_LT(Clock::now() - start, 10s);
}

TEST(Error, WrapKeepsCauseAndKind) {
  Error inner("boom", ErrorKind::kChanged);
  Error outer = Error::wrap("powershell", inner);
  EXPECT_EQ(outer.message(), "powershell: boom");
  // The outer kind is kOther, yet is() also looks at the cause, so kChanged matches.
  EXPECT_EQ(outer.kind(), ErrorKind::kOther);
  EXPECT_TRUE(outer.is(ErrorKind::kChanged));
  ASSERT_NE(outer.cause(), nullptr);
  EXPECT_EQ(outer.cause()->message(), "boom");
  // withCause keeps the given message as it is and still answers is() for the cause's kind.
  Error embedded = Error::withCause("a (boom) b", deadlineError());
  EXPECT_TRUE(embedded.is(ErrorKind::kDeadlineExceeded));
  EXPECT_FALSE(embedded.is(ErrorKind::kCancelled));
}

TEST(Context, PeerPassesToChildrenAndTheNearestIsSaid) {
  const Context bg = Context::background();
  EXPECT_EQ(bg.peer(), "");
  const Context stdio = bg.withCancel().withPeer("stdio");
  EXPECT_EQ(stdio.withTimeout(std::chrono::seconds(1)).withCancel().peer(), "stdio");
  EXPECT_EQ(stdio.withPeer("http 127.0.0.1:5000").withCancel().peer(), "http 127.0.0.1:5000");
  EXPECT_EQ(stdio.peer(), "stdio");
  EXPECT_EQ(bg.peer(), "");
}

TEST(Context, ProgressGoesToTheNearestListenerThroughChildren) {
  std::vector<std::string> got;
  Context quiet = Context::background().withCancel();
  quiet.reportProgress({.done = 1});  // no listener: nothing happens
  EXPECT_FALSE(quiet.listensForProgress());
  Context outer = quiet.withProgress(
      [&](const Progress& p) { got.push_back("outer " + p.message); });
  Context inner = outer.withTimeout(1h).withProgress(
      [&](const Progress& p) { got.push_back("inner " + p.message); });
  EXPECT_TRUE(inner.withCancel().listensForProgress());
  outer.withCancel().reportProgress({.done = 1, .message = "a"});
  // Each report reaches only the nearest listener above it: inner hides outer, and quiet, above
  // both, reaches neither.
  inner.withCancel().reportProgress({.done = 2, .total = 3, .message = "b"});
  quiet.reportProgress({.done = 3});
  EXPECT_EQ(got, (std::vector<std::string>{"outer a", "inner b"}));
}

}  // namespace
}  // namespace oxel
