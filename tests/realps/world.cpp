#include "world.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "worldlog.h"

// Passed to posix_spawn, so each sleeper inherits this process's environment.
extern char** environ;

namespace oxel::realps {
namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The link is made only once per name, and a sleep of 600 seconds outlives any test; a failed
// spawn throws.
pid_t startNamed(const fs::path& bin, const std::string& name) {
  const fs::path link = bin / name;
  if (!fs::exists(link)) fs::create_symlink("/bin/sleep", link);
  const std::string prog = link.string();
  char* argv[] = {const_cast<char*>(prog.c_str()), const_cast<char*>("600"), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, prog.c_str(), nullptr, nullptr, argv, environ) != 0) {
    throw std::runtime_error("spawn " + prog);
  }
  return pid;
}

// Depth-first search that checks an object's own "id" before its members, so an enclosing match
// wins over a nested one.
json::object* findIn(json::value& v, std::string_view id) {
  if (v.is_object()) {
    json::object& o = v.as_object();
    if (const json::value* i = o.if_contains("id"); i && i->is_string() && i->as_string() == id) {
      return &o;
    }
    for (auto& [k, child] : o) {
      if (json::object* f = findIn(child, id)) return f;
    }
  } else if (v.is_array()) {
    for (json::value& child : v.as_array()) {
      if (json::object* f = findIn(child, id)) return f;
    }
  }
  return nullptr;
}

}  // namespace

World::World(fs::path dir, std::string_view jsonText)
    : dir_(std::move(dir)), file_(dir_ / "world.json"), log_(dir_ / "log"), bin_(dir_ / "bin") {
  fs::create_directories(bin_);
  std::string text(jsonText);
  // Each pass searches from the start again; the marker is cut from the text, so the loop ends.
  // For the text "$PID:app" in quotes, the name starts 6 past the opening quote, and the quoted
  // string with both quotes becomes a bare number such as 4242. A repeated name reuses its pid.
  for (size_t at; (at = text.find("\"$PID:")) != std::string::npos;) {
    const size_t end = text.find('"', at + 6);
    const std::string name = text.substr(at + 6, end - at - 6);
    int p = 0;
    for (const auto& [n, pid] : procs_) {
      if (n == name) p = pid;
    }
    if (p == 0) {
      p = startNamed(bin_, name);
      procs_.emplace_back(name, p);
    }
    text.replace(at, end + 1 - at, std::to_string(p));
  }
  write(json::parse(text));
}

World::~World() {
  // waitpid reaps each killed sleeper, so none is left as a zombie.
  for (const auto& [name, pid] : procs_) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

json::value World::read() const { return json::parse(slurp(file_)); }

void World::write(const json::value& v) const {
  std::ofstream(file_, std::ios::binary | std::ios::trunc) << json::serialize(v);
}

void World::edit(std::string_view id,
                 const std::function<void(json::object&)>& change) const {
  json::value v = read();
  json::object* o = findIn(v, id);
  // Throws before change runs, so the file stays untouched.
  if (!o) throw std::runtime_error("no element with id " + std::string(id));
  change(*o);
  write(v);
}

json::object World::find(std::string_view id) const {
  json::value v = read();
  json::object* o = findIn(v, id);
  if (!o) throw std::runtime_error("no element with id " + std::string(id));
  return *o;
}

std::vector<std::string> World::log() const { return log(""); }

std::vector<std::string> World::log(std::string_view prefix) const {
  std::vector<std::string> out;
  for (const auto& fields : parseLog(slurp(log_))) {
    std::string line;
    // Fields "user32","dpi","aware" become "user32 dpi aware"; an empty prefix keeps every line.
    for (const std::string& f : fields) line += (line.empty() ? "" : " ") + f;
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  }
  return out;
}

void World::clearLog() const { fs::remove(log_); }

std::string World::clipboard() const { return slurp(dir_ / "clipboard"); }

void World::setClipboard(const std::string& text) const {
  std::ofstream(dir_ / "clipboard", std::ios::binary) << text;
}

int World::pid(const std::string& name) const {
  for (const auto& [n, p] : procs_) {
    if (n == name) return p;
  }
  throw std::runtime_error("no process " + name);
}

// A PNG begins with an 8-byte signature and then the IHDR chunk's length and type, so width and
// height are big-endian at offsets 16 and 20.
std::pair<uint32_t, uint32_t> pngSize(std::string_view png) {
  if (png.size() < 24 || png.substr(0, 8) != "\x89PNG\r\n\x1a\n" ||
      png.substr(12, 4) != "IHDR") {
    return {0, 0};
  }
  auto be32 = [&](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(png[at + i]);
    return v;
  };
  return {be32(16), be32(20)};
}

}  // namespace oxel::realps
