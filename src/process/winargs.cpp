#include "process/winargs.h"

#include "base/format.h"

namespace oxel::winargs {
namespace {

bool equalsAsciiNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto low = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (low(a[i]) != low(b[i])) return false;
  }
  return true;
}

// CreateProcess starts these directly; scripts (.bat, .cmd, ...) need a
// shell, which would reinterpret the arguments.
bool directlyExecutable(std::string_view ext) {
  return equalsAsciiNoCase(ext, ".com") || equalsAsciiNoCase(ext, ".exe");
}

std::vector<std::string> executableExts(std::string_view pathextEnv) {
  std::vector<std::string> exts;
  for (std::string_view e : split(pathextEnv, ";")) {
    e = trimSpace(e);
    if (directlyExecutable(e)) exts.emplace_back(e);
  }
  if (exts.empty()) exts = {".COM", ".EXE"};
  return exts;
}

bool hasExecutableExt(std::string_view name) {
  return name.size() >= 4 && directlyExecutable(name.substr(name.size() - 4));
}

void addForms(std::vector<std::string>& out, const std::string& file,
              const std::vector<std::string>& exts) {
  if (hasExecutableExt(file)) {
    out.push_back(file);
    return;
  }
  for (const std::string& e : exts) out.push_back(file + e);
}

// A drive path (C:\x) or a UNC path (\\host\share).
bool isAbsolute(std::string_view dir) {
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  const bool drive = dir.size() >= 3 &&
                     ((dir[0] >= 'A' && dir[0] <= 'Z') ||
                      (dir[0] >= 'a' && dir[0] <= 'z')) &&
                     dir[1] == ':' && sep(dir[2]);
  return drive || (dir.size() >= 2 && sep(dir[0]) && sep(dir[1]));
}

}  // namespace

std::string quoteArg(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(arg);
  }
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them: then each one
    // is doubled and the quote itself escaped.
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    out += c;
    backslashes = 0;
  }
  // The closing quote follows, so trailing backslashes are doubled too.
  out.append(2 * backslashes, '\\');
  out += '"';
  return out;
}

std::string commandLine(std::string_view programPath,
                        const std::vector<std::string>& args) {
  std::string line = cat("\"", programPath, "\"");
  for (const std::string& a : args) line += cat(" ", quoteArg(a));
  return line;
}

size_t utf16Length(std::string_view utf8) {
  size_t units = 0;
  for (size_t i = 0; i < utf8.size();) {
    const Rune r = decodeRune(utf8, i);
    units += r.cp > 0xFFFF ? 2 : 1;
    i += static_cast<size_t>(r.len);
  }
  return units;
}

bool argsFit(const std::vector<std::string>& args) {
  // The quoted path and the blank after it.
  size_t units = kProgramPathReserve + 2;
  for (const std::string& a : args) {
    units += 1 + utf16Length(quoteArg(a));
    if (units > kMaxCommandLine) return false;
  }
  return true;
}

std::vector<std::string> searchCandidates(std::string_view name,
                                          std::string_view pathEnv,
                                          std::string_view pathextEnv) {
  const std::vector<std::string> exts = executableExts(pathextEnv);
  std::vector<std::string> out;
  if (name.empty()) return out;
  if (name.find_first_of("\\/:") != std::string_view::npos) {
    addForms(out, std::string(name), exts);
    return out;
  }
  for (std::string_view dir : split(pathEnv, ";")) {
    if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') {
      dir = dir.substr(1, dir.size() - 2);
    }
    // A relative entry would let a program in the working directory stand
    // in for the one meant.
    if (!isAbsolute(dir)) continue;
    const bool sep = dir.back() == '\\' || dir.back() == '/';
    addForms(out, cat(dir, sep ? "" : "\\", name), exts);
  }
  return out;
}

}  // namespace oxel::winargs
