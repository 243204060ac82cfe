// The clipboard on the live test desktop: what ClipboardSet serves is what
// other programs read, ClipboardGet reads other owners, and texts come
// back exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "desktop_app.h"
#include "linux/linux_platform.h"
#include "linux/xconn.h"

namespace oxel::computer {
namespace {

using namespace std::chrono_literals;
using desktoptest::eventually;
using x11::Connection;

const Context& bg() {
  static const Context ctx = Context::background();
  return ctx;
}

Connection open() {
  auto c = Connection::open();
  if (!c) {
    ADD_FAILURE() << c.error().message();
    std::abort();
  }
  return std::move(*c);
}

std::string get(LinuxPlatform& p) {
  auto r = p.clipboardGet(bg());
  EXPECT_TRUE(r) << r.error().message();
  return r.value_or("<error>");
}

// What another program receives when it converts CLIPBOARD to a target,
// read the plain way on a connection of the test's.
struct Delivered {
  bool refused = true;
  ::Atom type = None;
  std::string data;
};

Delivered convertIn(const Connection& c, const char* target) {
  ::Display* d = c.get();
  const ::Window w = XCreateSimpleWindow(d, c.root(), 0, 0, 1, 1, 0, 0, 0);
  const ::Atom property = c.atom("TEST_READER");
  XConvertSelection(d, c.atom("CLIPBOARD"), c.atom(target), property, w, CurrentTime);
  XFlush(d);
  XEvent ev{};
  EXPECT_TRUE(eventually([&] { return XCheckTypedWindowEvent(d, w, SelectionNotify, &ev); }))
      << "no answer to " << target;
  Delivered out;
  if (ev.type == SelectionNotify && ev.xselection.property != None) {
    out.refused = false;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, w, property, 0, 0x1fffffff, 0, AnyPropertyType, &out.type,
                       &format, &items, &after, &data);
    if (data) {
      const size_t unit = format == 32 ? sizeof(long) : 1;
      out.data.assign(reinterpret_cast<char*>(data), items * unit);
      XFree(data);
    }
  }
  XDestroyWindow(d, w);
  XSync(d, 0);
  return out;
}

std::string atomName(const Connection& c, ::Atom a) {
  char* n = XGetAtomName(c.get(), a);
  std::string s = n ? n : "";
  if (n) XFree(n);
  return s;
}

TEST(Clipboard, TextsComeBackExactlyAndOtherProgramsReadThem) {
  const struct {
    std::string text;
    std::optional<std::string> latin1;  // what a STRING request gets
  } cases[] = {
      {"中文剪贴板：测试", std::nullopt},
      {"  leading and trailing blanks  ", "  leading and trailing blanks  "},
      {"\nline one\r\nline two\n\n", "\nline one\r\nline two\n\n"},
      {"café\t", "caf\xe9\t"},
      {"", ""},
  };
  LinuxPlatform p;
  Connection reader = open();
  for (const auto& c : cases) {
    auto st = p.clipboardSet(bg(), c.text);
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_EQ(get(p), c.text);

    Delivered utf8 = convertIn(reader, "UTF8_STRING");
    EXPECT_FALSE(utf8.refused) << c.text;
    EXPECT_EQ(atomName(reader, utf8.type), "UTF8_STRING");
    EXPECT_EQ(utf8.data, c.text);
    EXPECT_EQ(convertIn(reader, "text/plain;charset=utf-8").data, c.text);
    Delivered latin1 = convertIn(reader, "STRING");
    EXPECT_EQ(latin1.refused, !c.latin1.has_value()) << c.text;
    if (c.latin1) {
      EXPECT_EQ(latin1.data, *c.latin1);
    }
  }
}

TEST(Clipboard, AnnouncesItsTargetsAndRefusesOthers) {
  LinuxPlatform p;
  ASSERT_TRUE(p.clipboardSet(bg(), "x"));
  Connection reader = open();
  Delivered targets = convertIn(reader, "TARGETS");
  ASSERT_FALSE(targets.refused);
  std::vector<std::string> names;
  for (size_t i = 0; i + sizeof(long) <= targets.data.size(); i += sizeof(long)) {
    long a = 0;
    std::memcpy(&a, targets.data.data() + i, sizeof a);
    names.push_back(atomName(reader, static_cast<::Atom>(a)));
  }
  for (const char* want : {"TARGETS", "UTF8_STRING", "STRING", "TEXT",
                           "text/plain;charset=utf-8"}) {
    EXPECT_NE(std::ranges::find(names, want), names.end()) << want;
  }
  EXPECT_TRUE(convertIn(reader, "image/png").refused);
}

TEST(Clipboard, LargeTextsGoIncrementally) {
  std::string big;
  for (int i = 0; big.size() < (1u << 20); ++i) big += cat("第 ", i, " 行 line\n");
  LinuxPlatform p;
  ASSERT_TRUE(p.clipboardSet(bg(), big));
  const std::string back = get(p);
  EXPECT_EQ(back.size(), big.size());
  EXPECT_TRUE(back == big);
  // Too large for one request: announced as INCR. The reader leaves
  // without taking it (its window is destroyed); the owner drops it.
  Connection reader = open();
  EXPECT_EQ(atomName(reader, convertIn(reader, "UTF8_STRING").type), "INCR");
  EXPECT_TRUE(get(p) == big);
}

TEST(Clipboard, EmptyWithoutOwnerAndOnceTheOwnerShutsDown) {
  Connection other = open();
  XSetSelectionOwner(other.get(), other.atom("CLIPBOARD"), None, CurrentTime);
  XSync(other.get(), 0);
  LinuxPlatform p;
  EXPECT_EQ(get(p), "");
  ASSERT_TRUE(p.clipboardSet(bg(), "gone soon"));
  EXPECT_EQ(get(p), "gone soon");
  p.shutdown();
  EXPECT_EQ(XGetSelectionOwner(other.get(), other.atom("CLIPBOARD")), None);
  EXPECT_EQ(get(p), "");
}

// Another program owns the clipboard on a window of the test's; `serve`
// handles its requests while `call` runs: true when it delivered the text,
// false to refuse, nothing to leave the request unanswered; `meanwhile`
// runs between rounds of requests.
using Serve = std::function<std::optional<bool>(const XSelectionRequestEvent&)>;

template <class T>
T whileOwning(const Connection& c, const Serve& serve, const std::function<T()>& call,
              const std::function<void()>& meanwhile = [] {}) {
  ::Display* d = c.get();
  const ::Window w = XCreateSimpleWindow(d, c.root(), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(d, c.atom("CLIPBOARD"), w, CurrentTime);
  XSync(d, 0);
  auto result = std::async(std::launch::async, call);
  while (result.wait_for(10ms) != std::future_status::ready) {
    XEvent ev;
    while (XCheckTypedWindowEvent(d, w, SelectionRequest, &ev)) {
      const XSelectionRequestEvent& req = ev.xselectionrequest;
      const std::optional<bool> delivered = serve(req);
      if (!delivered) continue;
      XEvent reply{};
      reply.xselection = {SelectionNotify, 0, 1, d, req.requestor, req.selection,
                          req.target, *delivered ? req.property : None, req.time};
      XSendEvent(d, req.requestor, 0, NoEventMask, &reply);
      XFlush(d);
    }
    meanwhile();
  }
  XDestroyWindow(d, w);
  XSync(d, 0);
  return result.get();
}

TEST(Clipboard, ReadsLatin1FromAnOwnerThatOffersNothingElse) {
  Connection other = open();
  LinuxPlatform p;
  const std::string text = whileOwning<std::string>(
      other,
      [&](const XSelectionRequestEvent& req) -> std::optional<bool> {
        if (req.target != XA_STRING) return false;
        const std::string latin1 = "caf\xe9 \xa0 end ";
        XChangeProperty(other.get(), req.requestor, req.property, XA_STRING, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(latin1.data()),
                        static_cast<int>(latin1.size()));
        return true;
      },
      [&] { return get(p); });
  EXPECT_EQ(text, "café \u00a0 end ");
}

TEST(Clipboard, AnOwnerThatNeverAnswersEndsTheReadWithTheContext) {
  Connection other = open();
  LinuxPlatform p;
  const Context cancelled = Context::background().withCancel();
  cancelled.cancel();
  const struct {
    Context ctx;
    ErrorKind kind;
  } cases[] = {
      {Context::background().withTimeout(300ms), ErrorKind::kDeadlineExceeded},
      {cancelled, ErrorKind::kCancelled},
      // Without a deadline the read still ends, after the owner's silence.
      {Context::background(), ErrorKind::kOther},
  };
  for (const auto& c : cases) {
    auto r = whileOwning<Result<std::string>>(
        other, [](const XSelectionRequestEvent&) { return std::nullopt; },
        [&] { return p.clipboardGet(c.ctx); });
    ASSERT_FALSE(r) << *r;
    EXPECT_EQ(r.error().kind(), c.kind) << r.error().message();
  }
}

// An owner that answers with an incremental transfer and never ends it of
// its own accord: after each piece is taken, the next, `pace` later. So
// that a reader without limits fails the test rather than hang it, the
// owner gives up (ends the transfer) after three times the size limit or
// five seconds past the time limit.
Result<std::string> readFromEndlessOwner(LinuxPlatform& p, const Connection& other,
                                         size_t pieceSize, std::chrono::milliseconds pace) {
  ::Display* d = other.get();
  const std::string piece(pieceSize, 'x');
  ::Window requestor = None;
  ::Atom property = None;
  auto put = [&](::Atom type, const void* data, int n, int format) {
    XChangeProperty(d, requestor, property, type, format, PropModeReplace,
                    static_cast<const unsigned char*>(data), n);
    XFlush(d);
  };
  auto next = std::chrono::steady_clock::now();
  const auto until = next + kClipboardReadLimit + std::chrono::seconds(5);
  size_t sent = 0;
  bool due = false;  // the reader took the last piece
  return whileOwning<Result<std::string>>(
      other,
      [&](const XSelectionRequestEvent& req) -> std::optional<bool> {
        if (req.target != other.atom("UTF8_STRING")) return false;
        requestor = req.requestor, property = req.property;
        XSelectInput(d, requestor, PropertyChangeMask);
        const long size = 1 << 30;
        put(other.atom("INCR"), &size, 1, 32);
        return true;
      },
      [&] { return p.clipboardGet(bg()); },
      [&] {
        XEvent ev;
        while (requestor != None &&
               XCheckTypedWindowEvent(d, requestor, PropertyNotify, &ev)) {
          if (ev.xproperty.atom == property && ev.xproperty.state == PropertyDelete) {
            due = true;
          }
        }
        if (!due || std::chrono::steady_clock::now() < next) return;
        due = false;
        next = std::chrono::steady_clock::now() + pace;
        const bool giveUp = sent > 3 * kMaxClipboardBytes || next > until;
        put(other.atom("UTF8_STRING"), piece.data(), giveUp ? 0 : static_cast<int>(piece.size()),
            8);
        sent += piece.size();
      });
}

TEST(Clipboard, AnOwnerThatNeverStopsSendingIsCutOff) {
  Connection other = open();
  LinuxPlatform p;
  const struct {
    const char* what;
    size_t piece;
    std::chrono::milliseconds pace;
    ErrorKind kind;
  } cases[] = {
      // Fast: the size limit ends it, long before the time limit would.
      {"large pieces at once", 256 << 10, 0ms, ErrorKind::kTooLarge},
      // Slow, never silent long enough for the silence limit: the time
      // limit of the whole read ends it.
      {"a byte every 100 ms", 1, 100ms, ErrorKind::kDeadlineExceeded},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    auto r = readFromEndlessOwner(p, other, c.piece, c.pace);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r) << c.what << ": " << r->size() << " bytes read";
    EXPECT_TRUE(r.error().is(c.kind)) << c.what << ": " << r.error().message();
    EXPECT_LT(took, kClipboardReadLimit + 3s) << c.what;
  }
}

TEST(Clipboard, AnOversizedTextInOnePieceIsRefused) {
  Connection other = open();
  LinuxPlatform p;
  const std::string text(kMaxClipboardBytes + 1, 'y');
  auto r = whileOwning<Result<std::string>>(
      other,
      [&](const XSelectionRequestEvent& req) -> std::optional<bool> {
        if (req.target != other.atom("UTF8_STRING")) return false;
        XChangeProperty(other.get(), req.requestor, req.property, other.atom("UTF8_STRING"),
                        8, PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size()));
        return true;
      },
      [&] { return p.clipboardGet(bg()); });
  ASSERT_FALSE(r) << r->size() << " bytes read";
  EXPECT_TRUE(r.error().is(ErrorKind::kTooLarge)) << r.error().message();
}

TEST(Clipboard, TakesTheClipboardBackFromAnotherOwner) {
  LinuxPlatform p;
  ASSERT_TRUE(p.clipboardSet(bg(), "first"));
  Connection other = open();
  const std::string theirs = whileOwning<std::string>(
      other,
      [&](const XSelectionRequestEvent& req) -> std::optional<bool> {
        if (req.target != other.atom("UTF8_STRING")) return false;
        XChangeProperty(other.get(), req.requestor, req.property, req.target, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>("theirs"), 6);
        return true;
      },
      [&] { return get(p); });
  EXPECT_EQ(theirs, "theirs");
  ASSERT_TRUE(p.clipboardSet(bg(), "second"));
  EXPECT_EQ(get(p), "second");
}

// Calls from several threads at once: each read sees one whole text that
// some call set.
TEST(Clipboard, ConcurrentCallsSeeWholeTexts) {
  LinuxPlatform p;
  std::vector<std::string> texts;
  for (int i = 0; i < 4; ++i) texts.push_back(cat("线程 ", i, " 的文本"));
  std::vector<std::thread> threads;
  std::atomic<int> bad = 0;
  for (const std::string& t : texts) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        auto st = p.clipboardSet(bg(), t);
        auto back = p.clipboardGet(bg());
        if (!st || !back || std::ranges::find(texts, *back) == texts.end()) ++bad;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace oxel::computer
