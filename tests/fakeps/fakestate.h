// The simulated desktop of the fake interpreter: displays, applications,
// windows with element trees and the clipboard, kept in a text file of
// tab-separated lines (\t, \n, \r and \\ escaped inside fields).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/logfields.h"

namespace fakeps {

struct Display {
  bool primary = false;
  int64_t x = 0, y = 0, w = 0, h = 0;
  std::string name;
};

struct App {  // a process with a main window
  int64_t pid = 0;
  std::string name;
};

struct Window {
  int64_t pid = 0, hwnd = 0;
  int64_t x = 0, y = 0, w = 0, h = 0;  // w < 0: no rectangle
  bool enabled = true;
  std::string title;
};

// One element below a window; `path` is relative to the window ("2.1").
// Pattern letters: I invoke, T toggle, S select, E expand, V value;
// F makes every pattern call throw; P marks a password box (its value is
// never read back); R an application that refuses every value written
// (it keeps the one it has).
struct Element {
  int64_t hwnd = 0;
  std::string path, role;
  int64_t x = 0, y = 0, w = 0, h = 0;
  bool enabled = true;
  std::string patterns, name, value, desc;
};

// A forced failure: scripts of `kind` print `text` and exit with `code`.
struct Failure {
  std::string kind;
  int code = 1;
  std::string text;
};

struct State {
  std::vector<Display> displays;
  std::vector<App> apps;
  std::vector<Window> windows;
  std::vector<Element> elements;
  std::vector<std::string> launchable;  // names Start-Process can start
  std::vector<int64_t> elevated;        // processes above the server's integrity level
  std::vector<Failure> failures;
  int64_t foreground = 0;
  std::string clipboard;
};

/// Reads the state file; a missing file is an empty desktop.
bool load(const std::string& path, State& s, std::string& err);

/// Writes the state file.
bool save(const std::string& path, const State& s);

}  // namespace fakeps
