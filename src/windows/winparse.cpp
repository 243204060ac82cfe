/*
 * Turns the text printed by the display, application, window and locate scripts into records.
 * Display lines are strict. Each trimmed line goes through scanDisplay, which reads five integers
 * and a name with LineScan, and the first bad line fails the whole list, quoting that line's raw
 * text. Application and window lines are lenient: they are split on "|", and a line with the wrong
 * field count is dropped. A locate answer must be exactly two integers around one comma.
 */
#include "windows/winparse.h"

#include <charconv>

#include "windows/dumplines.h"
#include "base/format.h"

namespace oxel::computer {
namespace {

// A reader for the "%d %d %d %d %d %s" display line: each field may be
// preceded by blanks; the name is the next run of non-blank characters.
class LineScan {
 public:
  explicit LineScan(std::string_view s) : s_(s) {}

  // Takes an optional sign and then at least one digit, stopping at the first non-digit. So
  // "12abc" yields 12 and leaves "abc" for the next read, while a lone sign fails as "expected
  // integer".
  Result<int64_t> integer() {
    skipBlanks();
    if (at_ >= s_.size()) return fail("unexpected EOF");
    size_t start = at_;
    if (s_[at_] == '+' || s_[at_] == '-') ++at_;
    const size_t digits = at_;
    while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
    if (at_ == digits) return fail("expected integer");
    int64_t v = 0;
    // from_chars accepts a leading '-' but not '+', so the plus is stepped over here and "+2560"
    // reads as 2560.
    const char* first = s_.data() + start + (s_[start] == '+' ? 1 : 0);
    auto [ptr, ec] = std::from_chars(first, s_.data() + at_, v);
    // A value beyond int64, such as 99999999999999999999, makes from_chars report out of range.
    if (ec != std::errc()) return fail("integer overflow");
    return v;
  }

  Result<std::string> word() {
    skipBlanks();
    const size_t start = at_;
    while (at_ < s_.size() && !blank(s_[at_])) ++at_;
    // The name must not be empty; anything after it on the line is never read.
    if (at_ == start) return fail("unexpected EOF");
    return std::string(s_.substr(start, at_ - start));
  }

 private:
  static bool blank(char c) { return c == ' ' || c == '\t'; }
  void skipBlanks() {
    while (at_ < s_.size() && blank(s_[at_])) ++at_;
  }
  std::string_view s_;
  size_t at_ = 0;
};

Result<Display> scanDisplay(std::string_view line) {
  LineScan scan(line);
  int64_t v[5];
  for (int64_t& x : v) {
    auto n = scan.integer();
    if (!n) return fail(n.error());
    x = *n;
  }
  auto name = scan.word();
  if (!name) return fail(name.error());
  // Only a first field of exactly 1 marks the primary display, and the scale is fixed at 1. Index
  // is left for parseDisplays to set from the line's position.
  return Display{.Name = std::move(*name), .X = v[1], .Y = v[2], .W = v[3],
                 .H = v[4], .Main = v[0] == 1, .Scale = 1};
}

}  // namespace

Result<std::vector<Display>> parseDisplays(std::string_view output) {
  std::vector<Display> out;
  // A blank line, and so also empty output, reaches scanDisplay and fails as "unexpected EOF". The
  // message quotes the raw line, so a "\r" that trimSpace removed still shows there.
  for (std::string_view raw : split(output, "\n")) {
    auto d = scanDisplay(trimSpace(raw));
    if (!d) {
      return fail(Error::withCause(
          cat("解析显示器列表 ", quote(raw), ": ", d.error().message()),
          d.error()));
    }
    d->Index = static_cast<int64_t>(out.size());
    out.push_back(std::move(*d));
  }
  return out;
}

std::vector<AppInfo> parseApps(std::string_view output) {
  std::vector<AppInfo> out;
  for (std::string_view raw : split(output, "\n")) {
    const std::vector<std::string_view> f = split(trimSpace(raw), "|");
    if (f.size() != 3) continue;
    out.push_back(AppInfo{.PID = atoi(f[0]), .Name = std::string(f[1]),
                          .Frontmost = f[2] == "1"});
  }
  return out;
}

std::vector<WinInfo> parseWindows(std::string_view output, int64_t pid) {
  std::vector<WinInfo> out;
  for (std::string_view raw : split(output, "\n")) {
    const std::vector<std::string_view> f = split(trimSpace(raw), "|");
    if (f.size() != 7) continue;
    out.push_back(WinInfo{.ID = atoi(f[0]), .PID = pid,
                          .Title = std::string(f[1]), .X = atoi(f[2]),
                          .Y = atoi(f[3]), .W = atoi(f[4]), .H = atoi(f[5]),
                          .Main = f[6] == "1"});
  }
  return out;
}

namespace {

// A decimal integer with blanks (spaces, tabs) around it and nothing else.
std::optional<int64_t> blankedInteger(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Empty text, overflow and a '+' sign all fail here, since from_chars takes no plus. So does
  // anything left after the digits, such as "2x" or "2\n3", because only spaces and tabs were
  // trimmed.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

Result<ElemActionResult> parseLocate(std::string_view output) {
  const size_t comma = output.find(',');
  // Exactly one comma is required, so both "1,2,3" and "12" fall through to the error.
  if (comma != std::string_view::npos && output.find(',', comma + 1) == std::string_view::npos) {
    const auto x = blankedInteger(output.substr(0, comma));
    const auto y = blankedInteger(output.substr(comma + 1));
    if (x && y) return ElemActionResult{.X = *x, .Y = *y, .HasPos = true};
  }
  return fail(cat("定位输出异常 ", quote(output)));
}

}  // namespace oxel::computer
