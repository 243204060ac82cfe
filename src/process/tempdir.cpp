#include "process/tempdir.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>

#include "base/format.h"
#include "base/sysio.h"
#include "process/files.h"

namespace oxel::tempdir {
namespace {

constexpr std::string_view kPrefix = "oxel-";
constexpr size_t kRandomHex = 16;
// How many names the own folder and each file try before giving up.
constexpr int kNameAttempts = 64;

// The pid of a name "oxel-<pid>-<16 hex digits>"; nothing for any other.
std::optional<int64_t> ownerOf(std::string_view name) {
  if (!name.starts_with(kPrefix)) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  const size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 10) return std::nullopt;
  int64_t pid = 0;
  for (char c : name.substr(0, dash)) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  const std::string_view hex = name.substr(dash + 1);
  if (hex.size() != kRandomHex) return std::nullopt;
  for (char c : hex) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return pid;
}

Result<std::string> newName() {
  auto bytes = sysio::randomBytes(kRandomHex / 2);
  if (!bytes) return fail(bytes.error());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = cat(kPrefix, files::processId(), "-");
  for (unsigned char b : *bytes) {
    name += kHex[b >> 4];
    name += kHex[b & 15];
  }
  return name;
}

// Paths are UTF-8 here, whatever the system's code page.
std::filesystem::path fsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8Name(const std::filesystem::path& p) {
  const std::u8string name = p.filename().u8string();
  return std::string(name.begin(), name.end());
}

bool isDir(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(fsPath(path), ec);
}

// The own folder and its hold; guarded by mu.
struct Own {
  std::mutex mu;
  std::string parent, path;
  files::Held hold;
};

Own& own_() {
  static Own* o = new Own;  // never destroyed: used until the very end
  return *o;
}

// With the lock held.
void drop(Own& o) {
  o.hold.reset();  // first: on Windows the hold keeps the folder itself
  if (!o.path.empty()) (void)files::removeTree(o.path);
  o.path.clear();
  o.parent.clear();
}

std::string tempName(std::string_view suffix) {
  auto dir = own();
  // Without a folder: a name in one that does not exist, so that creating
  // the file fails rather than lands in the shared directory.
  const std::string base = dir ? *dir : cat(files::tempDir(), "/", kPrefix, "unavailable");
  return cat(base, "/oxel-computer-", uniqueNanos(), suffix);
}

}  // namespace

int removeAbandoned(const std::string& parent) {
  int removed = 0;
  std::error_code ec;
  std::filesystem::directory_iterator it(fsPath(parent), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = utf8Name(it->path());
    const auto pid = ownerOf(name);
    if (!pid) continue;
    const std::string path = cat(parent, "/", name);
    auto hold = files::takeAbandonedDir(path, *pid);
    if (!hold) continue;
    // Let go before removing: on Windows the hold itself keeps the folder.
    hold.reset();
    if (files::removeTree(path)) ++removed;
  }
  return removed;
}

Result<std::string> own() {
  Own& o = own_();
  std::lock_guard lock(o.mu);
  const std::string parent = files::tempDir();
  if (!o.path.empty() && o.parent == parent && isDir(o.path)) return o.path;
  drop(o);
  removeAbandoned(parent);
  for (int i = 0; i < kNameAttempts; ++i) {
    auto name = newName();
    if (!name) return fail(name.error());
    const std::string path = cat(parent, "/", *name);
    auto made = files::createHeldDir(path);
    if (!made) return fail(made.error());
    if (!*made) continue;  // taken: another name
    o.parent = parent;
    o.path = path;
    o.hold = std::move(**made);
    return o.path;
  }
  return fail(cat("no free temporary folder name in ", parent));
}

void removeOwn() {
  Own& o = own_();
  std::lock_guard lock(o.mu);
  drop(o);
}

int64_t uniqueNanos() {
  static std::atomic<int64_t> last{0};
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  int64_t prev = last.load(std::memory_order_relaxed);
  int64_t next;
  do {
    next = now > prev ? now : prev + 1;
  } while (!last.compare_exchange_weak(prev, next, std::memory_order_relaxed));
  return next;
}

Result<std::string> createFreshFile(const std::function<std::string()>& nextName,
                                    std::string_view content) {
  // The folder is ours alone, yet a name may still be taken (a file of an
  // earlier call, a link): never open an existing file, take the next name.
  for (int i = 0; i < kNameAttempts; ++i) {
    std::string candidate = nextName();
    auto created = files::createNewFile(candidate, content);
    if (!created) return fail(created.error());
    if (*created) return candidate;
  }
  return fail("no free temporary file name");
}

Result<std::string> writeTempFile(std::string_view ext, std::string_view content) {
  auto dir = own();
  if (!dir) return fail(dir.error());
  return createFreshFile([ext] { return tempName(ext); }, content);
}

std::string tempFile(std::string_view ext) { return tempName(cat(".", ext)); }

RemoveOnExit::~RemoveOnExit() { (void)files::removeFile(path_); }

}  // namespace oxel::tempdir
