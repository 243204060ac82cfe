// The clipboard through the X selection protocol (ICCCM): a reader that
// asks the owner to convert CLIPBOARD into a property of a window of its
// own, and an owner thread that answers such requests for everybody else.
#include "linux/clipboard.h"

#include "linux/xlib.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "base/format.h"
#include "base/heap.h"
#include "linux/linux_platform.h"
#include "linux/toplevels.h"
#include "process/posix_fd.h"

namespace oxel::computer::x11 {

std::string latin1ToUtf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (unsigned char b : latin1) appendRune(out, b);
  return out;
}

std::optional<std::string> utf8ToLatin1(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const Rune r = decodeRune(utf8, i);
    if (isInvalidAt(utf8, i) || r.cp > 0xFF) return std::nullopt;
    out += static_cast<char>(r.cp);
    i += static_cast<size_t>(r.len);
  }
  return out;
}

namespace {

using namespace std::chrono_literals;
using posix::Fd;

// How long a reader waits for the owner to answer (or send the next piece),
// and how long set() waits for the owner thread to own the clipboard.
constexpr auto kOwnerSilence = 2s;
constexpr auto kOwnWait = 2s;

struct Atoms {
  ::Atom clipboard, targets, timestamp, utf8, textPlain, text, incr;
  ::Atom transfer;  // the property a conversion is delivered into
  ::Atom stamp;     // the property the owner touches for a server time

  explicit Atoms(const Connection& c)
      : clipboard(c.atom("CLIPBOARD")), targets(c.atom("TARGETS")),
        timestamp(c.atom("TIMESTAMP")), utf8(c.atom("UTF8_STRING")),
        textPlain(c.atom("text/plain;charset=utf-8")), text(c.atom("TEXT")),
        incr(c.atom("INCR")), transfer(c.atom("OXEL_SELECTION")),
        stamp(c.atom("OXEL_TIMESTAMP")) {}
};

// An unmapped window of the connection's, destroyed with the value.
class HiddenWindow {
 public:
  HiddenWindow(const Connection& c, long events)
      : c_(c), w_(XCreateSimpleWindow(c.get(), c.root(), -10, -10, 1, 1, 0, 0, 0)) {
    XSelectInput(c.get(), w_, events);
  }
  ~HiddenWindow() { XDestroyWindow(c_.get(), w_); }
  HiddenWindow(const HiddenWindow&) = delete;
  HiddenWindow& operator=(const HiddenWindow&) = delete;
  ::Window get() const { return w_; }

 private:
  const Connection& c_;
  ::Window w_;
};

// The next event that `match` accepts, waiting at most kOwnerSilence and
// not past the context.
template <class Match>
Result<XEvent> nextEvent(const Context& ctx, const Connection& c, Match match) {
  auto ev = c.nextEvent(ctx, Clock::now() + kOwnerSilence, match);
  if (!ev) return fail(ev.error());
  if (!*ev) {
    return fail(cat("读取剪贴板超时：剪贴板的所有者 ", kOwnerSilence.count(),
                    " 秒内没有回应"));
  }
  return **ev;
}

std::unexpected<Error> tooLarge() { return fail(errClipboardTooLarge()); }

// The pieces of an incremental transfer, which starts once the reader
// deleted the INCR property and ends with a piece of length zero. An owner
// may send without end: the text is cut off at the limit, and what was
// read goes back to the system.
Result<std::string> readIncremental(const Context& ctx, const Connection& c,
                                    const Atoms& a, ::Window w) {
  std::string out;
  for (;;) {
    auto ev = nextEvent(ctx, c, [&](const XEvent& e) {
      return e.type == PropertyNotify && e.xproperty.window == w &&
             e.xproperty.atom == a.transfer && e.xproperty.state == PropertyNewValue;
    });
    if (!ev) return fail(ev.error());
    const size_t room = kMaxClipboardBytes - out.size();
    Property piece = readProperty(c, w, a.transfer, true, room);
    if (piece.type == None) continue;
    if (piece.items == 0) return out;
    if (piece.more || piece.data.size() > room) {
      std::string().swap(out);
      heap::release();
      return tooLarge();
    }
    out += piece.data;
  }
}

// The selection converted to `target`; nothing when the owner refuses.
Result<std::optional<std::string>> convert(const Context& ctx, const Connection& c,
                                           const Atoms& a, ::Window w, ::Atom target) {
  XDeleteProperty(c.get(), w, a.transfer);
  XConvertSelection(c.get(), a.clipboard, target, a.transfer, w, CurrentTime);
  auto ev = nextEvent(ctx, c, [&](const XEvent& e) {
    return e.type == SelectionNotify && e.xselection.requestor == w &&
           e.xselection.selection == a.clipboard;
  });
  if (!ev) return fail(ev.error());
  if (ev->xselection.property == None) return std::nullopt;
  Property p = readProperty(c, w, a.transfer, true, kMaxClipboardBytes);
  if (p.more || p.data.size() > kMaxClipboardBytes) return tooLarge();
  if (p.type == a.incr) {
    auto text = readIncremental(ctx, c, a, w);
    if (!text) return fail(text.error());
    return std::optional(std::move(*text));
  }
  if (p.format != 8) return std::nullopt;
  return std::optional(std::move(p.data));
}

Result<std::string> readSelection(const Context& ctx, const Connection& c) {
  const Atoms a(c);
  if (XGetSelectionOwner(c.get(), a.clipboard) == None) return "";
  HiddenWindow w(c, PropertyChangeMask);
  auto utf8 = convert(ctx, c, a, w.get(), a.utf8);
  if (!utf8) return fail(utf8.error());
  if (*utf8) return std::move(**utf8);
  auto latin1 = convert(ctx, c, a, w.get(), XA_STRING);
  if (!latin1) return fail(latin1.error());
  if (!*latin1) return "";
  std::string text = latin1ToUtf8(**latin1);
  if (text.size() > kMaxClipboardBytes) return tooLarge();
  return text;
}

}  // namespace

Result<std::string> readClipboard(const Context& outer, const Connection& c) {
  const Context ctx = outer.withTimeout(kClipboardReadLimit);
  auto text = readSelection(ctx, c);
  if (!text && text.error().is(ErrorKind::kDeadlineExceeded) && !outer.done()) {
    return fail(Error::withCause(
        cat("读取剪贴板超时：剪贴板的所有者 ", kClipboardReadLimit.count(),
            " 秒内未传完内容: ", text.error().message()),
        text.error()));
  }
  return text;
}

// --- The owner ---

struct ClipboardOwner::Impl {
  explicit Impl(Connection conn)
      : c(std::move(conn)), atoms(c),
        // One request must carry a piece whole: the core request limit, less
        // the request's own header.
        chunk(XMaxRequestSize(c.get()) * 4 - 1024) {}

  void run();
  Status own(std::string next);
  void handle(XEvent& ev);
  void answer(const XSelectionRequestEvent& req);
  bool serve(::Window requestor, ::Atom property, ::Atom target);
  void put(::Window requestor, ::Atom property, ::Atom type, std::string data);
  void sendNextPiece(::Window requestor, ::Atom property);
  void forget(::Window requestor);
  void wake();

  Connection c;
  Atoms atoms;
  size_t chunk;
  ::Window window = 0;
  Fd wakeRead, wakeWrite;
  std::thread thread;

  // Between callers and the thread, under mu.
  std::mutex mu;
  std::condition_variable_any cv;
  bool stop = false;
  std::optional<std::string> request;  // the text to own next
  uint64_t requested = 0, answered = 0;
  Status outcome;

  // The thread's alone.
  std::string text;
  bool owned = false;
  ::Time since = 0;
  // An incremental transfer to one requestor's property; the data is the
  // text as it was asked for, whatever is set meanwhile.
  struct Transfer {
    ::Window requestor;
    ::Atom property, type;
    std::string data;
    size_t sent = 0;
    bool finished = false;  // the last piece, of length zero, has gone
  };
  std::vector<Transfer> transfers;
};

void ClipboardOwner::Impl::wake() {
  const char b = 1;
  while (::write(wakeWrite.get(), &b, 1) < 0 && errno == EINTR) {
  }
}

void ClipboardOwner::Impl::run() {
  ::Display* d = c.get();
  for (;;) {
    while (XPending(d) > 0) {
      XEvent ev;
      XNextEvent(d, &ev);
      handle(ev);
    }
    std::optional<std::string> next;
    uint64_t generation = 0;
    {
      std::lock_guard lock(mu);
      if (stop) break;
      next = std::exchange(request, std::nullopt);
      generation = requested;
    }
    if (next) {
      Status st = own(std::move(*next));
      std::lock_guard lock(mu);
      answered = generation;
      outcome = std::move(st);
      cv.notify_all();
      continue;
    }
    // Errors of requests to requestors that went away meanwhile: nobody
    // to tell.
    (void)c.sync("clipboard owner");
    if (XQLength(d) > 0) continue;
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wakeRead.get(), POLLIN, 0}};
    ::poll(fds, 2, -1);
    if (fds[1].revents != 0) {
      char drain[64];
      while (::read(wakeRead.get(), drain, sizeof drain) > 0) {
      }
    }
  }
  XDestroyWindow(d, window);  // gives the clipboard up
  XSync(d, 0);
}

Status ClipboardOwner::Impl::own(std::string next) {
  ::Display* d = c.get();
  // ICCCM wants the time of an event rather than CurrentTime: a change of
  // a property of our own window brings one from the server.
  XChangeProperty(d, window, atoms.stamp, XA_ATOM, 32, PropModeAppend, nullptr, 0);
  XEvent ev;
  XIfEvent(
      d, &ev,
      [](::Display*, XEvent* e, XPointer arg) -> int {
        auto* self = reinterpret_cast<Impl*>(arg);
        return e->type == PropertyNotify && e->xproperty.window == self->window &&
               e->xproperty.atom == self->atoms.stamp;
      },
      reinterpret_cast<XPointer>(this));
  XSetSelectionOwner(d, atoms.clipboard, window, ev.xproperty.time);
  if (XGetSelectionOwner(d, atoms.clipboard) != window) {
    owned = false;
    return fail("无法设置剪贴板：X 服务器未确认剪贴板的所有权");
  }
  text = std::move(next);
  owned = true;
  since = ev.xproperty.time;
  return {};
}

void ClipboardOwner::Impl::handle(XEvent& ev) {
  switch (ev.type) {
    case SelectionRequest:
      answer(ev.xselectionrequest);
      break;
    case SelectionClear:
      // Another program owns the clipboard now: its text is the clipboard.
      if (ev.xselectionclear.selection == atoms.clipboard) {
        owned = false;
        text.clear();
      }
      break;
    case PropertyNotify:
      if (ev.xproperty.state == PropertyDelete && ev.xproperty.window != window) {
        sendNextPiece(ev.xproperty.window, ev.xproperty.atom);
      }
      break;
    case DestroyNotify:
      forget(ev.xdestroywindow.window);
      break;
    default:
      break;
  }
}

void ClipboardOwner::Impl::answer(const XSelectionRequestEvent& req) {
  XEvent reply{};
  XSelectionEvent& r = reply.xselection;
  r.type = SelectionNotify;
  r.display = c.get();
  r.requestor = req.requestor;
  r.selection = req.selection;
  r.target = req.target;
  r.time = req.time;
  r.property = None;
  // Clients from before ICCCM name no property: the target is the one.
  const ::Atom property = req.property == None ? req.target : req.property;
  if (owned && req.selection == atoms.clipboard &&
      serve(req.requestor, property, req.target)) {
    r.property = property;
  }
  XSendEvent(c.get(), req.requestor, 0, NoEventMask, &reply);
}

bool ClipboardOwner::Impl::serve(::Window requestor, ::Atom property, ::Atom target) {
  ::Display* d = c.get();
  if (target == atoms.targets) {
    const ::Atom list[] = {atoms.targets, atoms.timestamp, atoms.utf8,
                           atoms.textPlain, atoms.text, XA_STRING};
    XChangeProperty(d, requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(list), std::size(list));
    return true;
  }
  if (target == atoms.timestamp) {
    const long t = static_cast<long>(since);
    XChangeProperty(d, requestor, property, XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&t), 1);
    return true;
  }
  if (target == atoms.utf8 || target == atoms.text) {
    put(requestor, property, atoms.utf8, text);
    return true;
  }
  if (target == atoms.textPlain) {
    put(requestor, property, atoms.textPlain, text);
    return true;
  }
  if (target == XA_STRING) {
    // Refused when the text has characters Latin-1 lacks: the requestor
    // then asks for another form rather than get a mangled text.
    std::optional<std::string> latin1 = utf8ToLatin1(text);
    if (!latin1) return false;
    put(requestor, property, XA_STRING, std::move(*latin1));
    return true;
  }
  return false;
}

void ClipboardOwner::Impl::put(::Window requestor, ::Atom property, ::Atom type,
                               std::string data) {
  ::Display* d = c.get();
  if (data.size() <= chunk) {
    XChangeProperty(d, requestor, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()),
                    static_cast<int>(data.size()));
    return;
  }
  // Too large for one request: INCR, one piece each time the requestor
  // deletes the property; its end (destroyed window) ends the transfer.
  XSelectInput(d, requestor, PropertyChangeMask | StructureNotifyMask);
  const long size = static_cast<long>(data.size());
  XChangeProperty(d, requestor, property, atoms.incr, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&size), 1);
  transfers.push_back(Transfer{requestor, property, type, std::move(data)});
}

void ClipboardOwner::Impl::sendNextPiece(::Window requestor, ::Atom property) {
  auto it = std::ranges::find_if(transfers, [&](const Transfer& t) {
    return t.requestor == requestor && t.property == property;
  });
  if (it == transfers.end()) return;
  if (it->finished) {
    transfers.erase(it);
    const bool more = std::ranges::any_of(
        transfers, [&](const Transfer& t) { return t.requestor == requestor; });
    if (!more) XSelectInput(c.get(), requestor, NoEventMask);
    return;
  }
  const size_t n = std::min(chunk, it->data.size() - it->sent);
  XChangeProperty(c.get(), requestor, property, it->type, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(it->data.data() + it->sent),
                  static_cast<int>(n));
  it->sent += n;
  it->finished = n == 0;
}

// A requestor's window is gone: so is whatever it was still to receive.
void ClipboardOwner::Impl::forget(::Window requestor) {
  std::erase_if(transfers, [&](const Transfer& t) { return t.requestor == requestor; });
}

Result<std::unique_ptr<ClipboardOwner>> ClipboardOwner::start() {
  auto c = Connection::open();
  if (!c) return fail(c.error());
  auto impl = std::make_unique<Impl>(std::move(*c));
  impl->window = XCreateSimpleWindow(impl->c.get(), impl->c.root(), -10, -10, 1, 1, 0,
                                     0, 0);
  XSelectInput(impl->c.get(), impl->window, PropertyChangeMask);
  if (auto st = impl->c.sync("剪贴板窗口"); !st) return fail(st.error());
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    return fail(posix::sysError("pipe", errno));
  }
  impl->wakeRead = Fd(fds[0]);
  impl->wakeWrite = Fd(fds[1]);
  Impl* p = impl.get();
  impl->thread = std::thread([p] { p->run(); });
  return std::unique_ptr<ClipboardOwner>(new ClipboardOwner(std::move(impl)));
}

ClipboardOwner::ClipboardOwner(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ClipboardOwner::~ClipboardOwner() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->stop = true;
  }
  impl_->wake();
  impl_->thread.join();
}

Status ClipboardOwner::set(const Context& ctx, std::string text) {
  Impl& m = *impl_;
  std::unique_lock lock(m.mu);
  m.request = std::move(text);
  const uint64_t generation = ++m.requested;
  m.wake();
  auto until = Clock::now() + kOwnWait;
  if (auto d = ctx.deadline()) until = std::min(until, *d);
  const bool done = m.cv.wait_until(lock, ctx.stopToken(), until,
                                    [&] { return m.answered >= generation; });
  if (!done) {
    if (auto e = ctx.err()) return fail(*e);
    return fail("无法设置剪贴板：剪贴板线程没有回应");
  }
  return m.outcome;
}

}  // namespace oxel::computer::x11

namespace oxel::computer {

Result<std::string> LinuxPlatform::clipboardGet(const Context& ctx) {
  auto c = x11::Connection::open();
  if (!c) return fail(c.error());
  return x11::readClipboard(ctx, *c);
}

Status LinuxPlatform::clipboardSet(const Context& ctx, std::string_view text) {
  std::lock_guard lock(clipboardMu_);
  if (!clipboard_) {
    auto owner = x11::ClipboardOwner::start();
    if (!owner) return fail(owner.error());
    clipboard_ = std::move(*owner);
  }
  return clipboard_->set(ctx, std::string(text));
}

}  // namespace oxel::computer
