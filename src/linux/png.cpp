#include "linux/png.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

#include "base/format.h"

namespace oxel::computer {
namespace {

// What libpng's callbacks share with the encoder. libpng reports errors by
// a long jump: everything it may jump over is plain data.
struct Sink {
  std::string* out;
  char error[200];
};

void onWrite(png_structp png, png_bytep data, size_t size) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  sink->out->append(reinterpret_cast<const char*>(data), size);
}

void onFlush(png_structp) {}

[[noreturn]] void onError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<Sink*>(png_get_error_ptr(png));
  std::snprintf(sink->error, sizeof sink->error, "%s", message);
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// The rows through libpng; false when it failed (the reason in the sink).
// Level 1 and the Sub filter: a screen is mostly runs of equal pixels,
// which Sub turns into zeros that even the fastest deflate packs well.
bool writeAll(png_structp png, png_infop info, const RgbImage& image) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.w),
               static_cast<png_uint_32>(image.h), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_write_info(png, info);
  const size_t stride = static_cast<size_t>(image.w) * 3;
  for (int64_t y = 0; y < image.h; ++y) {
    png_write_row(png, image.pixels.data() + static_cast<size_t>(y) * stride);
  }
  png_write_end(png, info);
  return true;
}

}  // namespace

Result<std::string> encodePng(const RgbImage& image) {
  // PNG sides are positive 31-bit numbers.
  constexpr int64_t kMaxSide = 0x7fffffff;
  if (image.w <= 0 || image.h <= 0 || image.w > kMaxSide ||
      image.h > kMaxSide) {
    return fail(cat("PNG 编码: 图像尺寸无效 ", image.w, "x", image.h));
  }
  // Division only: the product of two sides may not fit in 64 bits.
  const uint64_t n = image.pixels.size(), w = static_cast<uint64_t>(image.w);
  if (n % 3 != 0 || n / 3 % w != 0 ||
      n / 3 / w != static_cast<uint64_t>(image.h)) {
    return fail(cat("PNG 编码: 像素数据长度 ", image.pixels.size(), " 与尺寸 ",
                    image.w, "x", image.h, " 不符"));
  }
  std::string out;
  // Sub-filtered screens shrink a lot: a tenth of the raw size is a fair
  // first guess that saves most of the regrowth.
  out.reserve(image.pixels.size() / 10 + 1024);
  Sink sink{&out, {}};
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, onError, onWarning);
  if (png == nullptr) return fail("PNG 编码: 无法初始化 libpng");
  png_infop info = png_create_info_struct(png);
  bool ok = info != nullptr;
  if (ok) {
    png_set_write_fn(png, &sink, onWrite, onFlush);
    ok = writeAll(png, info, image);
  } else {
    std::snprintf(sink.error, sizeof sink.error, "out of memory");
  }
  png_destroy_write_struct(&png, info ? &info : nullptr);
  if (!ok) return fail(cat("PNG 编码: ", sink.error));
  return out;
}

}  // namespace oxel::computer
