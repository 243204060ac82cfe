// psgrammar_dump DIR: writes DIR/good/*.ps1, every script the back end
// generates for a table of inputs (hostile free text included), and
// DIR/broken/*.ps1, scripts whose quoting was deliberately skipped, which
// the grammar check must reject.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "windows/apps.h"
#include "windows/displays.h"
#include "windows/elements.h"
#include "windows/keyboard.h"
#include "windows/pointer.h"
#include "windows/pstext.h"
#include "windows/warm.h"
#include "base/format.h"

namespace {

using namespace oxel::computer;
namespace fs = std::filesystem;

// Free text for every builder that takes text. It covers quotes of each kind, here-string markers,
// backticks, subexpressions, each form of line break, non-Latin and astral characters, a leading
// minus and comment markers. A builder must quote each of these so the script still parses.
const std::vector<std::string> kTexts = {
    "",
    "plain",
    "it's",
    "\u2018curly\u2019 \u201alow\u201b",
    "'''",
    "\"double\" \u201cquotes\u201d",
    "$(Remove-Item -Recurse C:\\)",
    "`backtick` `n `$x",
    "{}+^%~()",
    "tab\there",
    "line\r\nbreak\nand\rcr",
    "中文输入法",
    "emoji 😀👍🏽",
    "'; exit 1; '",
    "'@\n@'\n\"@",
    "-5",
    "# not a comment <# #> ;|&",
};

// Binary mode keeps line endings exactly as the builder produced them.
void write(const fs::path& dir, const std::string& name, const std::string& text) {
  std::ofstream(dir / (name + ".ps1"), std::ios::binary) << text;
}

void good(const fs::path& dir) {
  fs::create_directories(dir);
  int n = 0;
  // One counter runs across all kinds, so every name is unique: the three clicks are click-0 to
  // click-2, and the drag is drag-4.
  auto put = [&](const std::string& kind, const std::string& text) {
    write(dir, oxel::cat(kind, "-", n++), text);
  };
  for (Button b : {Button::kLeft, Button::kRight, Button::kMiddle}) {
    // Coordinates at the ends of the 16-bit and 32-bit ranges.
    put("click", scripts::click(-32768, 2147483647, scripts::buttonFlags(b), 3));
  }
  // The int64 extremes check the builder's number formatting at both ends of the range.
  put("click-extreme",
      scripts::click(INT64_MIN, INT64_MAX, scripts::buttonFlags(Button::kLeft), 1));
  put("drag", scripts::drag(-10, 5, 300, -200));
  put("scroll", scripts::scroll(1, 2, true, -360));
  put("scroll-nopos", scripts::scroll(0, 0, false, 120));
  // Each text also goes into file paths, so paths get the same quoting check as values.
  for (const std::string& t : kTexts) {
    put("type", scripts::typeText(oxel::cat("/tmp/", t, ".txt")));
    put("clipset", scripts::clipboardSet(t));
    put("clipsetfile", scripts::clipboardSetFromFile(oxel::cat("/tmp/", t, ".txt")));
    put("capture", scripts::screenCapture(scripts::Rect{-1920, -10, 1920, 1080},
                                          oxel::cat("/tmp/", t, ".png"), {}));
  }
  put("clipclear", scripts::clipboardSet(""));
  // Modifier prefixes, braced keys and lone punctuation, each given to sendKeys as it stands.
  for (const std::string keys : {"^+t", "%{F4}", "^ ", "^{%}", "+'", "{ENTER}", "{~}"}) {
    put("key", scripts::sendKeys(keys));
  }
  put("capture-virtual",
      scripts::screenCapture(std::nullopt, "C:\\Temp\\oxel-computer-1.png", {.maxBase64 = 0, .maxEdge = 0}));
  put("displays", scripts::displays());
  put("apps", scripts::apps());
  put("clipget", scripts::clipboardGet());
  put("wincapture", std::string(scripts::windowCapture()));
  put("activate", std::string(scripts::activate()));
  put("winlist", std::string(scripts::windowList()));
  put("dump", std::string(scripts::dump()));
  put("action", std::string(scripts::elementAction()));
  put("action-valuefile", std::string(scripts::elementActionValueFile()));
  put("host", hostScript());
  put("selftest", std::string(ps1::kSelftest));
}

// The same builders' texts with the quoting step left out: each must fail.
void broken(const fs::path& dir) {
  fs::create_directories(dir);
  // Each broken script keeps the real output-encoding prefix, so only the unquoted part differs
  // from a good script.
  const std::string enc(scripts::kUtf8Output);
  write(dir, "clipset-unquoted", enc + "Set-Clipboard -Value 'it's'");
  write(dir, "type-unquoted",
        enc + "Add-Type -AssemblyName System.Windows.Forms;"
              "[System.Windows.Forms.SendKeys]::SendWait('don't');");
  std::string capture = scripts::screenCapture(std::nullopt, "/tmp/x.png", {});
  // The 10 characters replaced are the length of "/tmp/x.png", which puts a bare apostrophe inside
  // the path the builder had quoted.
  capture.replace(capture.find("/tmp/x.png"), 10, "/tmp/o'x.png");
  write(dir, "capture-unquoted", capture);
  std::string action(scripts::elementAction());
  // Removing the last closing brace leaves a block open.
  action.erase(action.rfind('}'), 1);
  write(dir, "action-unbalanced", action);
}

}  // namespace

// Wrong usage exits with 2. Each set goes into its own subdirectory, created if it is absent.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: psgrammar_dump DIR\n";
    return 2;
  }
  const fs::path dir(argv[1]);
  good(dir / "good");
  broken(dir / "broken");
  return 0;
}
