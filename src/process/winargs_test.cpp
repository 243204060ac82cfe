/*
 * Checks the Windows argument rules against a reference splitter that mirrors how a child breaks
 * its command line into words. The splitter is first held to known examples. It then reads back
 * what quoteArg and commandLine build for a set of awkward arguments, alone and all together.
 * Parameterised tables also pin utf16Length's unit counts, argsFit's budget at its exact
 * boundaries, and searchCandidates' order of files. Each table case carries a name that PrintTo
 * prints and that also becomes the test's suffix.
 */
#include "process/winargs.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace oxel::winargs {
namespace {

// The splitting rules a Windows child applies to its command line
// (CommandLineToArgvW and the C runtime agree on everything quoteArg can
// produce). The first word is the program: quotes group, nothing escapes.
std::vector<std::string> splitCommandLine(std::string_view s) {
  // Words come out in order, the program first; the splitter never fails, and an unbalanced quote
  // simply runs to the end.
  std::vector<std::string> out;
  size_t i = 0;
  bool quoted = false;
  std::string word;
  // The program word ends at the first blank or tab outside quotes; each quote only toggles
  // grouping and is dropped, and a backslash is kept as a plain character.
  for (; i < s.size() && (quoted || (s[i] != ' ' && s[i] != '\t')); ++i) {
    if (s[i] == '"') {
      quoted = !quoted;
    } else {
      word += s[i];
    }
  }
  // Pushed even when empty, so the result always has at least one word.
  out.push_back(word);
  for (;;) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    // Blanks after the last argument end the loop without adding an empty argument; only a quoted
    // "" yields one.
    if (i == s.size()) break;
    std::string arg;
    quoted = false;
    while (i < s.size() && (quoted || (s[i] != ' ' && s[i] != '\t'))) {
      // Backslashes mean something only in a run directly before a quote, so the whole run is
      // counted first.
      size_t backslashes = 0;
      while (i < s.size() && s[i] == '\\') ++backslashes, ++i;
      // Before a quote, half the run survives. An odd count also makes the quote literal: for
      // a\\\"b, three backslashes give one backslash and a quote.
      if (i < s.size() && s[i] == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg += '"';
        } else if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
          arg += '"';  // "" inside quotes: a literal quote
          ++i;
        } else {
          // An even run (or none) leaves the quote as a grouping mark: a\\\\"b c" gives a, two
          // backslashes and "b c" as one word.
          quoted = !quoted;
        }
        ++i;
      } else {
        // A run not followed by a quote is copied unchanged, as with C:\dir\x.
        arg.append(backslashes, '\\');
        // An unquoted blank is left unconsumed so that the outer loop stops on it and ends the
        // word.
        if (i < s.size() && (quoted || (s[i] != ' ' && s[i] != '\t'))) {
          arg += s[i++];
        }
      }
    }
    out.push_back(arg);
  }
  return out;
}

// One splitter example: the raw line and every word expected from it, the program word included.
struct SplitCase {
  const char* name;
  std::string line;
  std::vector<std::string> want;
};
// Makes gtest print a failing case by its name rather than dumping its bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitterTest : public ::testing::TestWithParam<SplitCase> {};

// The round trip below is only as good as the splitter it relies on, so the
// splitter is held to the documented examples of the format first.
TEST_P(SplitterTest, ReadsTheDocumentedExamples) {
  EXPECT_EQ(splitCommandLine(GetParam().line), GetParam().want);
}

// The name lambda turns each case into a test suffix, so names must be unique and use only
// letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(
    Documented, SplitterTest,
    ::testing::Values(
        SplitCase{"quoted_group", R"(p "a b c" d e)", {"p", "a b c", "d", "e"}},
        SplitCase{"escaped_quote_and_backslash", R"(p "ab\"c" "\\" d)",
                  {"p", "ab\"c", "\\", "d"}},
        SplitCase{"literal_backslashes", R"(p a\\\b d"e f"g h)",
                  {"p", "a\\\\\\b", "de fg", "h"}},
        SplitCase{"odd_backslashes_before_quote", R"(p a\\\"b c d)",
                  {"p", "a\\\"b", "c", "d"}},
        SplitCase{"even_backslashes_before_quote", R"(p a\\\\"b c" d e)",
                  {"p", "a\\\\b c", "d", "e"}},
        SplitCase{"program_word_has_no_escapes", R"("C:\x y\p.exe" z)",
                  {"C:\\x y\\p.exe", "z"}},
        SplitCase{"tabs_separate", "p\ta\t\tb", {"p", "a", "b"}},
        SplitCase{"empty_quoted", R"(p "" x)", {"p", "", "x"}}),
    [](const auto& info) { return std::string(info.param.name); });

// One quoting example: the argument and the exact text quoteArg must give for it.
struct QuoteCase {
  const char* name;
  std::string arg;
  std::string want;
};
void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.name; }

class QuoteArgTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteArgTest, ProducesTheExpectedForm) {
  EXPECT_EQ(quoteArg(GetParam().arg), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, QuoteArgTest,
    ::testing::Values(
        QuoteCase{"plain_stays_bare", "-NoProfile", "-NoProfile"},
        QuoteCase{"inner_backslash_stays_bare", R"(C:\dir\x.ps1)", R"(C:\dir\x.ps1)"},
        QuoteCase{"apostrophe_stays_bare", "it's", "it's"},
        QuoteCase{"empty_becomes_two_quotes", "", R"("")"},
        QuoteCase{"space_is_quoted", "a b", R"("a b")"},
        QuoteCase{"tab_is_quoted", "a\tb", "\"a\tb\""},
        QuoteCase{"newline_is_quoted", "a\nb", "\"a\nb\""},
        QuoteCase{"quote_is_escaped", R"(say "hi")", R"("say \"hi\"")"},
        QuoteCase{"backslash_before_quote_doubled", R"(a\"b)", R"("a\\\"b")"},
        QuoteCase{"trailing_backslash_doubled", R"(C:\my dir\)", R"("C:\my dir\\")"},
        QuoteCase{"backslashes_mid_text_untouched", R"(a\\b c)", R"("a\\b c")"}),
    [](const auto& info) { return std::string(info.param.name); });

// Arguments that break naive quoting; each must come back unchanged.
const std::vector<std::string>& awkwardArgs() {
  // A function-local static, so both round-trip tests share one list that is built on first use.
  static const std::vector<std::string> args = {
      "",
      " ",
      "two words",
      "tab\there",
      "\"",
      "\"\"",
      "\"quoted\"",
      "\\",
      "\\\\",
      "trailing\\",
      "C:\\Program Files\\",
      "\\\\server\\share\\",
      "a\\\"b",
      "a\\\\\"b c",
      "it's O'Brien's",
      "\\\"\\\\\"",
      "line\nbreak",
      "中文 参数",
      "emoji 😀 \"x\"\\",
      "-Command",
  };
  return args;
}

// Each argument goes behind a bare program name, so any damage can only come from the argument's
// own quoting.
TEST(CommandLineTest, EveryAwkwardArgumentRoundTripsAlone) {
  for (const std::string& arg : awkwardArgs()) {
    std::vector<std::string> got = splitCommandLine(commandLine("p.exe", {arg}));
    // Exactly two words are expected. An empty argument that vanished, or one that split at a
    // blank, changes the count, and the ASSERT stops before got[1] is read.
    ASSERT_EQ(got.size(), 2u) << "arg: " << arg;
    EXPECT_EQ(got[1], arg);
  }
}

// Together the arguments also test their borders: a trailing backslash or an unclosed group would
// pull its neighbour into the same word.
TEST(CommandLineTest, AllAwkwardArgumentsRoundTripTogether) {
  // The program path holds blanks and a backslash before its closing quote; the program word needs
  // no escapes, so it must still come back whole.
  const std::string prog = "C:\\Program Files\\p q\\powershell.exe";
  std::vector<std::string> want = {prog};
  want.insert(want.end(), awkwardArgs().begin(), awkwardArgs().end());
  EXPECT_EQ(splitCommandLine(commandLine(prog, awkwardArgs())), want);
}

// One UTF-8 text and the number of UTF-16 units it should count as.
struct LengthCase {
  const char* name;
  std::string text;
  size_t units;
};
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class Utf16LengthTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(Utf16LengthTest, CountsUtf16Units) {
  EXPECT_EQ(utf16Length(GetParam().text), GetParam().units);
}

// A Chinese character is 3 UTF-8 bytes but 1 unit; 😀 is 4 bytes but a 2-unit surrogate pair, so
// "😀x" counts 3. The literal "a\xff" "b" is split so that the b cannot be read as another hex
// digit of the escape.
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf16LengthTest,
    ::testing::Values(LengthCase{"empty", "", 0}, LengthCase{"ascii", "abc", 3},
                      LengthCase{"chinese", "中文", 2},
                      LengthCase{"astral", "😀x", 3},
                      LengthCase{"invalid_byte", "a\xff" "b", 3}),
    [](const auto& info) { return std::string(info.param.name); });

// The budget is the whole line: the reserved program path, every blank,
// every quote and doubled backslash the quoting adds, in UTF-16 units.
TEST(ArgsFitTest, CountsTheQuotedLineAgainstTheLimit) {
  // The 2 covers the quotes around the reserved program path, so room = 32766 - 260 - 2 = 32504
  // units for the arguments and their blanks.
  const size_t room = kMaxCommandLine - kProgramPathReserve - 2;
  // One argument of n plain units takes n + 1 (its blank).
  EXPECT_TRUE(argsFit({std::string(room - 1, 'x')}));
  // room plain units plus a blank come to room + 1, one over.
  EXPECT_FALSE(argsFit({std::string(room, 'x')}));
  // Two quotes around a blank-holding argument.
  EXPECT_TRUE(argsFit({std::string(room - 3, ' ')}));
  EXPECT_FALSE(argsFit({std::string(room - 2, ' ')}));
  // Every quote inside is escaped: twice its count, plus the two around.
  EXPECT_FALSE(argsFit({std::string(room / 2, '"')}));
  // A non-BMP character is two units, a Chinese one is one.
  std::string astral, han;
  // 16252 emoji are 32504 units with no quoting needed; the blank alone makes room + 1.
  for (size_t i = 0; i < room / 2; ++i) astral += "😀";
  // room - 1 one-unit characters plus the blank equal room exactly.
  for (size_t i = 0; i < room - 1; ++i) han += "中";
  EXPECT_FALSE(argsFit({astral}));
  EXPECT_TRUE(argsFit({han}));
  EXPECT_TRUE(argsFit({}));
  // "a" costs 2 units with its blank, and room - 2 x's cost room - 1, for room + 1 in total.
  EXPECT_FALSE(argsFit({"a", std::string(room - 2, 'x')}));
}

// With no arguments nothing follows the closing quote, not even a blank.
TEST(CommandLineTest, NoArgumentsIsTheQuotedProgramAlone) {
  EXPECT_EQ(commandLine("C:\\a b\\p.exe", {}), "\"C:\\a b\\p.exe\"");
}

// One look-up: program name, PATH and PATHEXT values, and the files expected in order.
struct SearchCase {
  const char* name;
  std::string program, path, pathext;
  std::vector<std::string> want;
};
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

class SearchCandidatesTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchCandidatesTest, ListsFilesInOrder) {
  const SearchCase& c = GetParam();
  EXPECT_EQ(searchCandidates(c.program, c.path, c.pathext), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Lookups, SearchCandidatesTest,
    ::testing::Values(
        SearchCase{"default_extensions_per_dir",
                   "powershell", R"(C:\a;D:\b\)", "",
                   {R"(C:\a\powershell.COM)", R"(C:\a\powershell.EXE)",
                    R"(D:\b\powershell.COM)", R"(D:\b\powershell.EXE)"}},
        SearchCase{"pathext_order_kept_and_scripts_dropped",
                   "ps", R"(C:\a)", ".exe;.BAT; .com ;.cmd",
                   {R"(C:\a\ps.exe)", R"(C:\a\ps.com)"}},
        SearchCase{"pathext_without_executables_falls_back",
                   "ps", R"(C:\a)", ".bat;.js",
                   {R"(C:\a\ps.COM)", R"(C:\a\ps.EXE)"}},
        SearchCase{"given_extension_used_as_is",
                   "PowerShell.Exe", R"(C:\a)", "",
                   {R"(C:\a\PowerShell.Exe)"}},
        SearchCase{"dotted_name_still_extended",
                   "tool.v2", R"(C:\a)", ".EXE", {R"(C:\a\tool.v2.EXE)"}},
        SearchCase{"quoted_and_empty_entries",
                   "ps", R"("C:\Program Files\x";;\\host\share)", ".EXE",
                   {R"(C:\Program Files\x\ps.EXE)", R"(\\host\share\ps.EXE)"}},
        SearchCase{"relative_entries_skipped",
                   "ps", R"(.;bin;\rooted;C:rel;E:\ok)", ".EXE",
                   {R"(E:\ok\ps.EXE)"}},
        SearchCase{"directory_in_name_skips_path",
                   R"(C:\tools\ps)", R"(D:\other)", ".EXE",
                   {R"(C:\tools\ps.EXE)"}},
        SearchCase{"empty_name_finds_nothing", "", R"(C:\a)", "", {}},
        SearchCase{"empty_path_finds_nothing", "ps", "", "", {}},
        SearchCase{"non_ascii_names_pass_through",
                   "工具", R"(C:\程序)", ".EXE", {R"(C:\程序\工具.EXE)"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace oxel::winargs
