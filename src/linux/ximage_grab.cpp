#include "linux/ximage_grab.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

#include "base/format.h"
#include "linux/ximage.h"

namespace oxel::computer::x11 {
namespace {

Result<RowReader> reader(const XImage& img, const ::Visual& v, Rect r) {
  const PixelLayout layout{.bitsPerPixel = img.bits_per_pixel,
                           .bytesPerLine = img.bytes_per_line,
                           .msbFirst = img.byte_order == MSBFirst,
                           .red = static_cast<uint32_t>(v.red_mask),
                           .green = static_cast<uint32_t>(v.green_mask),
                           .blue = static_cast<uint32_t>(v.blue_mask)};
  const size_t size = static_cast<size_t>(img.bytes_per_line) * img.height;
  return RowReader::make({reinterpret_cast<const uint8_t*>(img.data), size},
                         r.w, r.h, layout);
}

// One shared segment kept attached for the life of the process, on a
// connection of its own that stays open as long. Making and attaching a
// fresh segment costs ten times the copy itself (about 25 ms against 2 ms
// for 1920x1080), as the server and we fault in every page again. Its id
// is removed as soon as the server has answered the attach, so no way out
// of the process, a crash included, leaves it behind. A function-local
// static, never freed (the process's end detaches it): captures take turns
// at it, from the copy until their pixels are encoded (or converted, when
// they are to be resized).
struct Segment {
  std::mutex mu;
  std::unique_ptr<Connection> conn;
  XShmSegmentInfo info{};
  size_t capacity = 0;
  bool unusable = false;  // the server cannot attach our memory
};

Segment& segment() {
  static auto* s = new Segment();
  return *s;
}

void release(Segment& s) {
  if (s.capacity == 0) return;
  XShmDetach(s.conn->get(), &s.info);
  XSync(s.conn->get(), 0);
  shmdt(s.info.shmaddr);
  s.info = {};
  s.capacity = 0;
}

// A segment of at least `bytes`, attached; fails when there is none.
Status reserve(Segment& s, size_t bytes) {
  if (s.capacity >= bytes) return {};
  release(s);
  const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return fail("shmget");
  void* addr = shmat(id, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    return fail("shmat");
  }
  s.info.shmid = id;
  s.info.shmaddr = static_cast<char*>(addr);
  s.info.readOnly = 0;
  XShmAttach(s.conn->get(), &s.info);
  auto st = s.conn->sync("XShmAttach");
  shmctl(id, IPC_RMID, nullptr);
  if (!st) {
    // A server on another machine cannot attach our memory.
    shmdt(addr);
    s.info = {};
    s.unusable = true;
    return st;
  }
  s.capacity = bytes;
  return {};
}

// The shared connection, opened on first use; false when shared memory
// cannot serve.
bool ready(Segment& s) {
  if (s.unusable) return false;
  if (s.conn) return true;
  auto c = Connection::open();
  if (!c) return false;
  s.conn = std::make_unique<Connection>(std::move(*c));
  s.unusable = !XShmQueryExtension(s.conn->get());
  return !s.unusable;
}

// The pixels through the shared segment, or nothing when it cannot serve
// (then the caller reads them through its connection).
std::optional<Result<Held>> holdShared(const Source& src, Rect r) {
  Segment& s = segment();
  std::unique_lock lock(s.mu);
  if (!ready(s)) return std::nullopt;
  ::Display* d = s.conn->get();
  XImage* img = XShmCreateImage(
      d, src.visual, static_cast<unsigned>(src.depth), ZPixmap, nullptr,
      &s.info, static_cast<unsigned>(r.w), static_cast<unsigned>(r.h));
  if (img == nullptr) return std::nullopt;
  std::optional<Result<Held>> out;
  if (reserve(s, static_cast<size_t>(img->bytes_per_line) * img->height)) {
    img->data = s.info.shmaddr;
    XShmGetImage(d, src.drawable, img, static_cast<int>(r.x),
                 static_cast<int>(r.y), AllPlanes);
    if (auto st = s.conn->sync("XShmGetImage"); !st) {
      out = fail(st.error());
    } else if (auto rows = reader(*img, *src.visual, r); !rows) {
      out = fail(rows.error());
    } else {
      // The reader points into the segment, which stays while the lock
      // is held; the image header is not needed any more.
      out = Held(*rows, std::move(lock), nullptr);
    }
  }
  img->data = nullptr;  // the segment is not Xlib's to free
  XDestroyImage(img);
  return out;
}

Result<Held> holdCopy(const Connection& c, const Source& s, Rect r) {
  XImage* img = XGetImage(c.get(), s.drawable, static_cast<int>(r.x),
                          static_cast<int>(r.y), static_cast<unsigned>(r.w),
                          static_cast<unsigned>(r.h), AllPlanes, ZPixmap);
  auto st = c.sync("XGetImage");
  if (img == nullptr || !st) {
    if (img != nullptr) XDestroyImage(img);
    return fail(st ? Error("XGetImage") : st.error());
  }
  auto rows = reader(*img, *s.visual, r);
  if (!rows) {
    XDestroyImage(img);
    return fail(rows.error());
  }
  return Held(*rows, {}, img);
}

}  // namespace

Rect clip(Rect r, int64_t w, int64_t h) {
  const int64_t x0 = std::max<int64_t>(r.x, 0), y0 = std::max<int64_t>(r.y, 0);
  const int64_t x1 = std::min(r.x + r.w, w), y1 = std::min(r.y + r.h, h);
  if (x1 <= x0 || y1 <= y0) return Rect{x0, y0, 0, 0};
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

void Held::FreeImage::operator()(XImage* img) const { XDestroyImage(img); }

Result<std::string> Held::png() const {
  return encodePng(RgbRows{width(), height(), [this](int64_t y, uint8_t* out) {
                             reader_.row(y, out);
                             return static_cast<const uint8_t*>(out);
                           }});
}

RgbImage Held::rgb() const { return reader_.all(); }

void Held::release() {
  image_.reset();
  if (lock_.owns_lock()) lock_.unlock();
}

Result<Held> hold(const Connection& c, const Source& s, Rect r) {
  if (s.visual == nullptr ||
      (s.visual->c_class != TrueColor && s.visual->c_class != DirectColor)) {
    return fail("不支持的显示模式：只能截取真彩色（TrueColor）画面",
                ErrorKind::kUnsupported);
  }
  if (auto shared = holdShared(s, r)) return std::move(*shared);
  return holdCopy(c, s, r);
}

Result<RgbImage> grab(const Connection& c, const Source& s, Rect r) {
  auto held = hold(c, s, r);
  if (!held) return fail(held.error());
  return held->rgb();
}

}  // namespace oxel::computer::x11
