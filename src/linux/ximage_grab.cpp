#include "linux/ximage_grab.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>

#include "base/format.h"
#include "linux/ximage.h"

namespace oxel::computer::x11 {
namespace {

Result<RgbImage> convert(const XImage& img, const ::Visual& v, Rect r) {
  const PixelLayout layout{.bitsPerPixel = img.bits_per_pixel,
                           .bytesPerLine = img.bytes_per_line,
                           .msbFirst = img.byte_order == MSBFirst,
                           .red = static_cast<uint32_t>(v.red_mask),
                           .green = static_cast<uint32_t>(v.green_mask),
                           .blue = static_cast<uint32_t>(v.blue_mask)};
  const size_t size = static_cast<size_t>(img.bytes_per_line) * img.height;
  return toRgb({reinterpret_cast<const uint8_t*>(img.data), size}, r.w, r.h,
               layout);
}

// A shared segment and the image over it. The segment's id is removed as
// soon as the server has answered the attach: from then on no way out of
// the process, a crash included, leaves the segment behind (it goes with
// the last detach). The rest is undone by the destructor.
class ShmImage {
 public:
  explicit ShmImage(const Connection& c) : c_(c) { info_.shmid = -1; }
  ~ShmImage() {
    if (attached_) {
      XShmDetach(c_.get(), &info_);
      XSync(c_.get(), 0);
    }
    if (img_ != nullptr) {
      img_->data = nullptr;  // the segment is not Xlib's to free
      XDestroyImage(img_);
    }
    if (info_.shmaddr != nullptr &&
        info_.shmaddr != reinterpret_cast<char*>(-1)) {
      shmdt(info_.shmaddr);
    }
    if (info_.shmid >= 0) shmctl(info_.shmid, IPC_RMID, nullptr);
  }
  ShmImage(const ShmImage&) = delete;
  ShmImage& operator=(const ShmImage&) = delete;

  // Makes the segment and has the server attach it.
  Status attach(const Source& s, Rect r) {
    img_ = XShmCreateImage(c_.get(), s.visual, static_cast<unsigned>(s.depth),
                           ZPixmap, nullptr, &info_, static_cast<unsigned>(r.w),
                           static_cast<unsigned>(r.h));
    if (img_ == nullptr) return fail("XShmCreateImage");
    info_.shmid = shmget(
        IPC_PRIVATE, static_cast<size_t>(img_->bytes_per_line) * img_->height,
        IPC_CREAT | 0600);
    if (info_.shmid < 0) return fail("shmget");
    info_.shmaddr = img_->data =
        static_cast<char*>(shmat(info_.shmid, nullptr, 0));
    if (info_.shmaddr == reinterpret_cast<char*>(-1)) return fail("shmat");
    info_.readOnly = 0;
    XShmAttach(c_.get(), &info_);
    auto st = c_.sync("XShmAttach");
    shmctl(info_.shmid, IPC_RMID, nullptr);
    info_.shmid = -1;
    if (!st) return st;
    attached_ = true;
    return {};
  }

  Result<RgbImage> read(const Source& s, Rect r) {
    XShmGetImage(c_.get(), s.drawable, img_, static_cast<int>(r.x),
                 static_cast<int>(r.y), AllPlanes);
    if (auto st = c_.sync("XShmGetImage"); !st) return fail(st.error());
    return convert(*img_, *s.visual, r);
  }

 private:
  const Connection& c_;
  XShmSegmentInfo info_{};
  XImage* img_ = nullptr;
  bool attached_ = false;
};

Result<RgbImage> grabByCopy(const Connection& c, const Source& s, Rect r) {
  XImage* img = XGetImage(c.get(), s.drawable, static_cast<int>(r.x),
                          static_cast<int>(r.y), static_cast<unsigned>(r.w),
                          static_cast<unsigned>(r.h), AllPlanes, ZPixmap);
  auto st = c.sync("XGetImage");
  if (img == nullptr || !st) {
    if (img != nullptr) XDestroyImage(img);
    return fail(st ? Error("XGetImage") : st.error());
  }
  auto out = convert(*img, *s.visual, r);
  XDestroyImage(img);
  return out;
}

}  // namespace

Rect clip(Rect r, int64_t w, int64_t h) {
  const int64_t x0 = std::max<int64_t>(r.x, 0), y0 = std::max<int64_t>(r.y, 0);
  const int64_t x1 = std::min(r.x + r.w, w), y1 = std::min(r.y + r.h, h);
  if (x1 <= x0 || y1 <= y0) return Rect{x0, y0, 0, 0};
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

Result<RgbImage> grab(const Connection& c, const Source& s, Rect r) {
  if (s.visual == nullptr ||
      (s.visual->c_class != TrueColor && s.visual->c_class != DirectColor)) {
    return fail("不支持的显示模式：只能截取真彩色（TrueColor）画面",
                ErrorKind::kUnsupported);
  }
  // A server on another machine cannot attach our memory: the attach
  // fails and the pixels come through the connection instead.
  if (XShmQueryExtension(c.get())) {
    ShmImage shm(c);
    if (shm.attach(s, r)) return shm.read(s, r);
  }
  return grabByCopy(c, s, r);
}

}  // namespace oxel::computer::x11
