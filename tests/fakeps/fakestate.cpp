/*
 * Reads and writes a fake state as text, one record per line, with tab-separated fields whose
 * first field names the record kind. load splits each line into unescaped fields and hands them to
 * parseLine, which appends to the matching list in State or overwrites a single value. save writes
 * the same record kinds back, escaping each field, in the layout load reads.
 */
#include "fakestate.h"

#include <fstream>
#include <sstream>

namespace fakeps {
namespace {

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    // When no tab remains, tab is npos and substr takes the rest of the line, so text without tabs
    // gives one field and a trailing tab gives an empty last field.
    out.push_back(oxel::testsupport::unescapeField(line.substr(start, tab - start)));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

// std::stoll throws on non-numeric or out-of-range text; load catches this and reports the line as
// bad.
int64_t num(const std::string& s) { return std::stoll(s); }

bool parseLine(const std::vector<std::string>& f, State& s) {
  const std::string& k = f[0];
  // Counts include the keyword and must match exactly, so "app\t7\tx" (3 fields) is accepted while
  // an extra or missing field rejects the line.
  auto need = [&](size_t n) { return f.size() == n; };
  if (k == "display" && need(7)) {
    // Only the text "1" reads as true; any other flag value is false.
    s.displays.push_back({f[1] == "1", num(f[2]), num(f[3]), num(f[4]),
                          num(f[5]), f[6]});
  } else if (k == "app" && need(3)) {
    s.apps.push_back({num(f[1]), f[2]});
  } else if (k == "window" && need(9)) {
    s.windows.push_back({num(f[1]), num(f[2]), num(f[3]), num(f[4]),
                         num(f[5]), num(f[6]), f[7] == "1", f[8]});
  } else if (k == "elem" && need(13)) {
    s.elements.push_back({num(f[1]), f[2], f[3], num(f[4]), num(f[5]),
                          num(f[6]), num(f[7]), f[8] == "1", f[9], f[10],
                          f[11], f[12]});
  } else if (k == "launchable" && need(2)) {
    s.launchable.push_back(f[1]);
  } else if (k == "fail" && need(4)) {
    s.failures.push_back({f[1], static_cast<int>(num(f[2])), f[3]});
  } else if (k == "elevated" && need(2)) {
    s.elevated.push_back(num(f[1]));
  } else if (k == "foreground" && need(2)) {
    // Single-value records overwrite, so the last foreground or clipboard line wins.
    s.foreground = num(f[1]);
  } else if (k == "clipboard" && need(2)) {
    s.clipboard = f[1];
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool load(const std::string& path, State& s, std::string& err) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened counts as empty and leaves s unchanged.
  if (!in) return true;
  std::string line;
  int no = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines are counted too, so the reported number matches the file.
    ++no;
    if (line.empty() || line[0] == '#') continue;
    bool ok = false;
    try {
      ok = parseLine(fields(line), s);
    } catch (const std::exception&) {
      ok = false;
    }
    if (!ok) {
      err = "bad state line " + std::to_string(no) + ": " + line;
      // Records from earlier lines stay in s.
      return false;
    }
  }
  return true;
}

bool save(const std::string& path, const State& s) {
  std::ostringstream o;
  auto row = [&o](std::initializer_list<std::string> f) {
    bool first = true;
    for (const std::string& x : f) {
      if (!first) o << '\t';
      o << oxel::testsupport::escapeField(x);
      first = false;
    }
    o << '\n';
  };
  using std::to_string;
  for (const Display& d : s.displays) {
    row({"display", d.primary ? "1" : "0", to_string(d.x), to_string(d.y),
         to_string(d.w), to_string(d.h), d.name});
  }
  for (const App& a : s.apps) row({"app", to_string(a.pid), a.name});
  for (const Window& w : s.windows) {
    row({"window", to_string(w.pid), to_string(w.hwnd), to_string(w.x),
         to_string(w.y), to_string(w.w), to_string(w.h), w.enabled ? "1" : "0",
         w.title});
  }
  for (const Element& e : s.elements) {
    row({"elem", to_string(e.hwnd), e.path, e.role, to_string(e.x),
         to_string(e.y), to_string(e.w), to_string(e.h), e.enabled ? "1" : "0",
         e.patterns, e.name, e.value, e.desc});
  }
  for (const std::string& n : s.launchable) row({"launchable", n});
  for (const Failure& f : s.failures) {
    row({"fail", f.kind, to_string(f.code), f.text});
  }
  for (int64_t pid : s.elevated) row({"elevated", to_string(pid)});
  // Always written, even when empty or zero.
  row({"foreground", to_string(s.foreground)});
  row({"clipboard", s.clipboard});
  // The file is truncated only after all text is formatted.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << o.str();
  return static_cast<bool>(out);
}

}  // namespace fakeps
