// The test side of the real-PowerShell stage: a desktop world on disk that
// the stand-ins read and change, the applications' stand-in processes, and
// the log of what the stand-ins did (README.md gives both formats).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <boost/json.hpp>

namespace oxel::realps {

class World {
 public:
  /// A world in `dir` from JSON text in which "$PID:<name>" stands for the
  /// pid of a stand-in process named <name>, started here (a link to sleep
  /// of that name, so Get-Process lists it under it).
  World(std::filesystem::path dir, std::string_view jsonText);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  /// The world as the stand-ins left it.
  boost::json::value read() const;
  /// Replaces the world file.
  void write(const boost::json::value& v) const;
  /// Changes the element (or window) whose "id" is `id`, in place on disk.
  void edit(std::string_view id,
            const std::function<void(boost::json::object&)>& change) const;
  /// The element (or window) whose "id" is `id`, as on disk now.
  boost::json::object find(std::string_view id) const;

  /// The log's events, each as its fields joined by single blanks.
  std::vector<std::string> log() const;
  /// Only the events whose text begins with `prefix`.
  std::vector<std::string> log(std::string_view prefix) const;
  void clearLog() const;

  std::string clipboard() const;
  /// Puts a text on the clipboard as another application would.
  void setClipboard(const std::string& text) const;
  int pid(const std::string& name) const;
  const std::filesystem::path& file() const { return file_; }
  const std::filesystem::path& logFile() const { return log_; }
  const std::filesystem::path& bin() const { return bin_; }

 private:
  std::filesystem::path dir_, file_, log_, bin_;
  std::vector<std::pair<std::string, pid_t>> procs_;
};

/// Width and height from a PNG's header; {0, 0} when it is no PNG.
std::pair<uint32_t, uint32_t> pngSize(std::string_view png);

}  // namespace oxel::realps
