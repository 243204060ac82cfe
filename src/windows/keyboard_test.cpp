#include "windows/keyboard.h"

#include <gtest/gtest.h>

#include "windows/pstext.h"
#include "base/format.h"

namespace oxel::computer::scripts {
namespace {

struct EscCase {
  std::string in, out;
};

void PrintTo(const EscCase& c, std::ostream* os) { *os << c.in; }

class SendKeysEscTable : public testing::TestWithParam<EscCase> {};

TEST_P(SendKeysEscTable, Brackets) { EXPECT_EQ(sendKeysEsc(GetParam().in), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(
    Scripts, SendKeysEscTable,
    testing::Values(EscCase{"a+b", "a{+}b"}, EscCase{"{x}", "{{}x{}}"},
                    EscCase{"50% (net) ~ {a+b}", "50{%} {(}net{)} {~} {{}a{+}b{}}"},
                    EscCase{"^", "{^}"}, EscCase{"[中文]\t\r\n", "[中文]\t\r\n"},
                    EscCase{"it's", "it's"}, EscCase{"", ""},
                    EscCase{"a\xff" "b", "a\xef\xbf\xbd" "b"}));

TEST(KeyTable, NamesAndFunctionKeys) {
  EXPECT_EQ(keyCode("enter"), "{ENTER}");
  EXPECT_EQ(keyCode("return"), "{ENTER}");
  EXPECT_EQ(keyCode("space"), " ");
  EXPECT_EQ(keyCode("pagedown"), "{PGDN}");
  for (int i = 1; i <= 12; ++i) {
    EXPECT_EQ(keyCode(cat("f", i)), cat("{F", i, "}"));
  }
  for (std::string_view none : {"f13", "f0", "insert", "win", "Enter", "numpad1", ""}) {
    EXPECT_FALSE(keyCode(none).has_value()) << none;
  }
}

TEST(KeyboardScripts, SendKeysQuotesTheLiteral) {
  const std::string s = sendKeys("it's");
  EXPECT_TRUE(s.starts_with(cat(kUtf8Output, kStopOnError, "Add-Type -TypeDefinition @'\n"))) << s;
  // The keys go to the foreground window: checked first.
  EXPECT_TRUE(s.ends_with(cat("'@;\n", inputGuard(aboveForeground("OxelKeys")),
                              "Add-Type -AssemblyName System.Windows.Forms;"
                              "[System.Windows.Forms.SendKeys]::SendWait('it''s');'OXEL_ACTED'")))
      << s;
}

TEST(KeyboardScripts, TypingReadsTheTextFileAsUtf8) {
  const std::string s = typeText("/tmp/o'x.txt");
  EXPECT_TRUE(s.starts_with(cat(kUtf8Output, kStopOnError, "Add-Type -TypeDefinition @'\n"))) << s;
  EXPECT_TRUE(s.ends_with(
      cat("'@;\n", inputGuard(aboveForeground("OxelKb")),
          "$t=[System.IO.File]::ReadAllText('/tmp/o''x.txt',"
          "(New-Object System.Text.UTF8Encoding($false,$true)));[OxelKb]::Type($t);'OXEL_ACTED'")))
      << s;
  // Unicode key events; line breaks and tabs as their keys.
  for (std::string_view frag : {"Add(b, 0, c, 4); Add(b, 0, c, 6);", "Add(b, 0x0D, 0, 0);",
                                "Add(b, 0x09, 0, 0);", "Marshal.SizeOf(typeof(INPUT))"}) {
    EXPECT_NE(s.find(frag), std::string::npos) << frag;
  }
}

}  // namespace
}  // namespace oxel::computer::scripts
