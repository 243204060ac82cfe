#include "windows/hostframe.h"

#include <gtest/gtest.h>

#include "windows/warm.h"

namespace oxel::hostframe {
namespace {

TEST(HostFrame, RequestsCarryAnyTextInOneLine) {
  const Request r{"oxel-0f", "C:\\Temp\\oxel-computer-1.ps1",
                  {"=a\tb\nc\r", "", "-x", "中文 😀"}};
  const std::string line = writeRequest(r);
  ASSERT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  auto back = readRequest(std::string_view(line).substr(0, line.size() - 1));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->tag, r.tag);
  EXPECT_EQ(back->path, r.path);
  EXPECT_EQ(back->args, r.args);
  EXPECT_EQ(readRequest("oxel-0f"), std::nullopt);
  EXPECT_EQ(readRequest("\tZg=="), std::nullopt);
  EXPECT_EQ(readRequest("t\tZg==\t!!"), std::nullopt);
}

struct EndCase {
  std::string name, reply;
  std::optional<size_t> outputSize;
  int code = 0;
  int64_t memory = 0;
};

TEST(HostFrame, TheEndLineOfThisRequestOnly) {
  const std::string tag = "oxel-aa";
  const std::vector<EndCase> cases = {
      {"Plain", "out\n\noxel-aa 3 1048576\n", 4, 3, 1048576},
      {"CrLf", "out\r\n\r\noxel-aa 0 5\r\n", 6, 0, 5},
      {"NoOutput", "\noxel-aa 0 7\n", 0, 0, 7},
      {"Incomplete", "out\n\noxel-aa 3 10", std::nullopt},
      {"OtherTag", "out\n\noxel-bb 0 1\n", std::nullopt},
      {"TagAsPrefix", "out\n\noxel-aab 0 1\n", std::nullopt},
      {"NotAtLineStart", "out oxel-aa 0 1\n", std::nullopt},
      {"Garbled", "\noxel-aa x 1\n", std::nullopt},
      {"NegativeExitCode", "\noxel-aa -1 1\n", 0, -1, 1},
      // The first whole end line is the end: the host prints nothing after
      // it until the next request, and no script knows the tag.
      {"FirstWholeLineEnds", "\noxel-aa 0 1\nmore\n\noxel-aa 5 2\n", 0, 0, 1},
      {"AfterAnIncompleteCandidate", "\noxel-aa 0\n\noxel-aa 5 2\n", 11, 5, 2},
  };
  for (const EndCase& c : cases) {
    auto e = findEnd(c.reply, tag);
    ASSERT_EQ(e.has_value(), c.outputSize.has_value()) << c.name;
    if (!e) continue;
    EXPECT_EQ(e->outputSize, *c.outputSize) << c.name;
    EXPECT_EQ(e->exitCode, c.code) << c.name;
    EXPECT_EQ(e->memoryBytes, c.memory) << c.name;
  }
  EXPECT_EQ(writeEnd(tag, 3, 1048576), "\noxel-aa 3 1048576\n");
}

// Fed in pieces, as the pipe delivers it, the reply ends where it ends
// whole, wherever the pieces split the end line.
TEST(HostFrame, AnEndLineSplitAnywhereIsFoundOnceWhole) {
  // A garbled candidate first, then the end line.
  const std::string reply = "out\r\noxel-aa 1\r\n\r\noxel-aa 3 1048576\r\n";
  for (size_t cut = 0; cut < reply.size(); ++cut) {
    EndFinder finder("oxel-aa");
    EXPECT_FALSE(finder.find(std::string_view(reply).substr(0, cut)).has_value())
        << "cut at " << cut;
    auto e = finder.find(reply);
    ASSERT_TRUE(e.has_value()) << "cut at " << cut;
    EXPECT_EQ(e->outputSize, reply.rfind("\noxel-aa 3"));
    EXPECT_EQ(e->exitCode, 3);
    EXPECT_EQ(e->memoryBytes, 1048576);
  }
}

struct FloodCase {
  std::string name;
  std::string piece;  // repeated up to 64 MiB
};

// 64 MiB read 64 KiB at a time: each search looks at the new bytes only, so
// the bytes examined stay near the reply's length (searching the whole
// reply after every read would examine some 32 GiB).
TEST(HostFrame, FindingTheEndCostsTheReplysLengthOnce) {
  const std::vector<FloodCase> cases = {
      {"Lines", std::string(1023, 'x') + "\n"},
      {"OneLongLine", std::string(1024, 'x')},
      {"ShortLines", std::string(63, 'x') + "\n"},
      {"NearMisses", "\noxel-a 0 1\n\noxel-aa 0\n" + std::string(1000, 'y')},
  };
  constexpr size_t kTotal = size_t{64} << 20, kRead = size_t{64} << 10;
  for (const FloodCase& c : cases) {
    std::string flood = c.piece;
    flood.reserve(2 * kTotal);
    while (flood.size() < kTotal) flood += flood;
    flood += writeEnd("oxel-aa", 0, 5);
    EndFinder finder("oxel-aa");
    std::string reply;
    reply.reserve(flood.size());
    std::optional<End> end;
    for (size_t at = 0; at < flood.size() && !end; at += kRead) {
      reply.append(flood, at, kRead);
      end = finder.find(reply);
    }
    ASSERT_TRUE(end.has_value()) << c.name;
    EXPECT_EQ(end->outputSize, flood.size() - writeEnd("oxel-aa", 0, 5).size()) << c.name;
    EXPECT_LE(finder.examined(), 2 * flood.size()) << c.name;
    EXPECT_GE(finder.examined(), flood.size()) << c.name << ": every byte is looked at";
  }
}

std::string lines(std::string_view apartment) {
  std::string s;
  for (const std::string& l : selfTestLines(apartment)) s += (s.empty() ? "" : "\n") + l;
  return s;
}

TEST(HostFrame, WhatPassesTheSelfTest) {
  using oxel::computer::RunOutput;
  using oxel::computer::selfTestPassed;
  EXPECT_TRUE(selfTestPassed({lines("STA"), kSelfTestExit}));
  EXPECT_TRUE(selfTestPassed({lines("none"), kSelfTestExit}));
  std::string crlf = lines("STA");
  for (size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) {
    crlf.insert(at, "\r");
  }
  EXPECT_TRUE(selfTestPassed({crlf, kSelfTestExit}));
  EXPECT_FALSE(selfTestPassed({lines("MTA"), kSelfTestExit})) << "the clipboard needs STA";
  EXPECT_FALSE(selfTestPassed({lines("STA"), 0})) << "exit codes";
  EXPECT_FALSE(selfTestPassed({"WARNING: x\n" + lines("STA"), kSelfTestExit}));
  std::string swapped = lines("STA");
  swapped.replace(swapped.find("selftest stderr\nselftest stdout"), 31,
                  "selftest stdout\nselftest stderr");
  EXPECT_FALSE(selfTestPassed({swapped, kSelfTestExit})) << "stream order";
  std::string mangled = lines("STA");
  mangled.replace(mangled.find("\xE4\xB8\xAD"), 3, "??");
  EXPECT_FALSE(selfTestPassed({mangled, kSelfTestExit})) << "UTF-8";
}

}  // namespace
}  // namespace oxel::hostframe
