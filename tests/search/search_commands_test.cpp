// The search keys in the running viewer: the prompt, the highlighted hit at
// the top, repeats, the messages that bring the view back, E; and, called
// directly, the busy messages and the name field they leave.
#include "search/search_commands.h"

#include <gtest/gtest.h>

#include <map>

#include "search/search_engine.h"
#include "search/search_state.h"
#include "search_fixture.h"
#include "viewer/viewer_state.h"

namespace {

using harness::Char;
using harness::Extended;
using harness::ScriptKey;
using Keys = std::vector<ScriptKey>;

constexpr uint8_t kHighlight = 0x1F;        // white on blue
constexpr uint8_t kHighlightOnBlue = 0x4F;  // white on red
constexpr uint8_t kPlain = 0x07;

struct Workspace {
  std::string path = harness::MakeTempDirectory();
  ~Workspace() { harness::RemoveTree(path); }
  void Write(const std::string& name, const std::string& bytes) const {
    harness::WriteFile(path + "/" + name, bytes);
  }
};

Keys Join(std::initializer_list<Keys> parts) {
  Keys keys;
  for (const Keys& part : parts) keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}

// A search key, the text typed into the prompt, Enter.
Keys Search(uint8_t key, const std::string& text) {
  return Join({{Char(key)}, harness::Chars(text), {Char(harness::kEnter)}});
}

// Runs the viewer on the files until the script runs out, so the screen is
// what the last key left.
harness::RunResult RunViewer(const Workspace& work, std::vector<std::string> names, Keys keys) {
  harness::RunOptions options;
  options.directory = work.path;
  options.arguments = std::move(names);
  options.keys = std::move(keys);
  return harness::RunProgram(options);
}

std::string Lines(int n, const std::map<int, std::string>& replaced = {}) {
  return harness::NumberedLinesWith(n, replaced);
}

const std::map<int, std::string> kNeedles = {
    {5, "alpha needle"}, {140, "Needle in segment one"}, {290, "last NEEDLE"}};

// Attributes of row 2, columns first..last (1-based).
std::vector<uint8_t> Attributes(int row, int first, int last) {
  std::vector<uint8_t> out;
  for (int column = first; column <= last; ++column) out.push_back(harness::Attribute(row, column));
  return out;
}

std::vector<uint8_t> Span(size_t count, uint8_t attribute) { return std::vector<uint8_t>(count, attribute); }

std::vector<uint8_t> Spans(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(SearchCommands, HitIsHighlightedAtTheTopAndRepeatsWalkOnBothWays) {
  Workspace work;
  work.Write("a.txt", Lines(300, kNeedles));

  auto found = RunViewer(work, {"a.txt"}, Search('s', "needle"));
  ASSERT_TRUE(found.scriptRanOut);
  EXPECT_EQ(viewer::View.Position.TopLine, 5);
  EXPECT_EQ(harness::RowTrimmed(2), "alpha needle");
  EXPECT_EQ(harness::RowTrimmed(3), "Line 6");
  EXPECT_EQ(Attributes(2, 1, 14), Spans({Span(6, kPlain), Span(6, kHighlight), Span(2, kPlain)}));
  EXPECT_EQ(segments::PageBuffer[5].ToString(), "alpha \0034needle\0030");
  EXPECT_FALSE(viewer::View.ReloadPending);  // a reload would take the highlight out
  EXPECT_EQ(harness::Row(25).substr(65, 4), "Disp");
  EXPECT_EQ(viewer::View.SearchDirection, 1);

  // F3 twice: into segment 1, then segment 2; case ignored.
  RunViewer(work, {"a.txt"}, Join({Search('s', "needle"), {Extended(harness::kF3)}}));
  EXPECT_EQ(viewer::View.Position.TopLine, 140);
  EXPECT_EQ(harness::RowTrimmed(2), "Needle in segment one");
  EXPECT_EQ(Attributes(2, 1, 7), Spans({Span(6, kHighlight), Span(1, kPlain)}));
  RunViewer(work, {"a.txt"}, Join({Search('s', "needle"), {Extended(harness::kF3), Extended(harness::kF3)}}));
  EXPECT_EQ(viewer::View.Position.TopLine, 290);
  EXPECT_EQ(viewer::View.Position.Segment, 2);

  // R with the offered text, then F3 backward.
  RunViewer(work, {"a.txt"},
            Join({Search('s', "needle"), {Extended(harness::kF3), Extended(harness::kF3)}, Search('r', "")}));
  EXPECT_EQ(viewer::View.Position.TopLine, 140);
  RunViewer(work, {"a.txt"},
            Join({Search('s', "needle"),
                  {Extended(harness::kF3), Extended(harness::kF3)},
                  Search('r', ""),
                  {Extended(harness::kF3)}}));
  EXPECT_EQ(viewer::View.Position.TopLine, 5);
  EXPECT_EQ(viewer::View.SearchDirection, -1);

  // S with the offered text from a hit goes on to the next one.
  RunViewer(work, {"a.txt"}, Join({Search('s', "needle"), Search('s', "")}));
  EXPECT_EQ(viewer::View.Position.TopLine, 140);

  // Ctrl-S: the exact case only.
  RunViewer(work, {"a.txt"}, Search(harness::kCtrlS, "NEEDLE"));
  EXPECT_EQ(viewer::View.Position.TopLine, 290);
  EXPECT_EQ(search::CaseSensitive, 1);
}

TEST(SearchCommands, HighlightUnderABlueCodeIsWhiteOnRed) {
  Workspace work;
  work.Write("a.txt", Lines(20, {{7, "\003Jblue needle here"}}));
  RunViewer(work, {"a.txt"}, Search('s', "needle"));
  EXPECT_EQ(harness::RowTrimmed(2), "blue needle here");
  EXPECT_EQ(Attributes(2, 1, 12), Spans({Span(5, 0x1E), Span(6, kHighlightOnBlue), Span(1, 0x1E)}));
}

// The message row: the name field of the status line blanked over its full
// width (56 - digits of the line count), the message over its start.
void ExpectMessage(const std::string& message, size_t fieldWidth) {
  std::string row = harness::Row(25);
  std::string expected = message + std::string(fieldWidth - message.size(), ' ');
  EXPECT_EQ(row.substr(1, fieldWidth), expected);
  EXPECT_EQ(Attributes(25, 2, 4), Span(3, 0x74));  // red stars
  EXPECT_EQ(harness::Attribute(25, 6), 0x70);
  for (size_t column = 2 + message.size(); column <= 1 + fieldWidth; ++column) {
    EXPECT_EQ(harness::Attribute(25, static_cast<int>(column)), 0x70) << column;
  }
}

TEST(SearchCommands, NotFoundBlanksTheWholeNameFieldAndWaitsForAKey) {
  Workspace work;
  const std::string name(60, 'n');  // longer than the 45 columns the busy message covers
  work.Write(name, Lines(300, kNeedles));

  // The script runs out in the message's key wait.
  auto shown = RunViewer(work, {name}, Join({Search('s', "needle"), Search('s', "absent")}));
  ASSERT_TRUE(shown.scriptRanOut);
  ExpectMessage("*** Search String Not Found ***", 53);
  EXPECT_EQ(harness::Character(25, 55), 0xDE);  // the field's end glyph is left as it was

  // Any key closes it, Q included: it is not acted on and is not LastKey.
  auto closed = RunViewer(work, {name}, Join({Search('s', "needle"), Search('s', "absent"), {Char('q')}}));
  ASSERT_TRUE(closed.scriptRanOut);
  EXPECT_EQ(viewer::View.LastKey, 's');
  EXPECT_EQ(viewer::View.Position.TopLine, 5);
  EXPECT_EQ(harness::RowTrimmed(2), "alpha needle");
  EXPECT_EQ(Attributes(2, 7, 12), Span(6, kPlain));  // the page was read again: no highlight
  EXPECT_EQ(search::LastHitLine, 301);

  // An extended key closes it with its scan code.
  RunViewer(work, {name}, Join({Search('s', "absent"), {Extended(harness::kF1)}}));
  EXPECT_EQ(viewer::View.LastKey, 's');
  EXPECT_EQ(harness::RowTrimmed(2), "Line 1");
}

TEST(SearchCommands, SpaceCancelsALongSearchAndTheViewComesBack) {
  Workspace work;
  work.Write("big.txt", Lines(5000, {{4000, "needle"}}));
  Keys keys =
      Join({{Extended(harness::kPgDn)}, Search('s', "needle"), {harness::DuringWork(Char(' '), 1000)}});
  auto shown = RunViewer(work, {"big.txt"}, keys);
  ASSERT_TRUE(shown.scriptRanOut);
  ExpectMessage("*** Search Cancelled By User ***", 52);
  EXPECT_EQ(search::LastHitLine, 23 + 1000);  // stopped where Space was read, one move on

  RunViewer(work, {"big.txt"}, Join({keys, {Char('x')}}));
  EXPECT_EQ(viewer::View.Position.TopLine, 23);
  EXPECT_EQ(harness::RowTrimmed(2), "Line 23");
}

TEST(SearchCommands, EscInThePromptSearchesForTheOldText) {
  Workspace work;
  work.Write("a.txt", Lines(300, kNeedles));
  RunViewer(work, {"a.txt"},
            Join({Search('s', "needle"), {Char('s')}, harness::Chars("xyz"), {Char(harness::kEsc)}}));
  EXPECT_EQ(search::SearchText.ToString(), "needle");
  EXPECT_EQ(viewer::View.Position.TopLine, 140);

  // With no old text, Esc searches for nothing.
  auto nothing =
      RunViewer(work, {"a.txt"}, Join({{Char('s')}, harness::Chars("xyz"), {Char(harness::kEsc)}}));
  ASSERT_TRUE(nothing.scriptRanOut);
  EXPECT_TRUE(search::SearchText.Empty());
  EXPECT_EQ(viewer::View.Position.TopLine, 1);
  EXPECT_EQ(viewer::View.SearchDirection, 0);
}

TEST(SearchCommands, EmptiedTextRestoresTheNameFieldAndF3DoesNothing) {
  Workspace work;
  const std::string name(50, 'm');
  work.Write(name, Lines(300, kNeedles));
  Keys keys = Join({Search('s', "needle"), {Char('s'), Char(harness::kCtrlX), Char(harness::kEnter)}});
  RunViewer(work, {name}, keys);
  EXPECT_TRUE(search::SearchText.Empty());
  EXPECT_EQ(viewer::View.SearchDirection, 1);
  // The first 45 columns of the name, upper-cased, over the prompt and the busy message.
  std::string upper = name.substr(0, 45);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(harness::Row(25).substr(1, 45), upper);
  EXPECT_EQ(Attributes(25, 2, 46), Span(45, 0x70));

  RunViewer(work, {name}, Join({keys, {Extended(harness::kF3)}}));
  EXPECT_EQ(viewer::View.Position.TopLine, 5);
  EXPECT_EQ(harness::RowTrimmed(2), "alpha needle");
  EXPECT_EQ(harness::Row(25).substr(1, 45), upper);  // no message, no search
}

TEST(SearchCommands, EndTakesTheHighlightOffAndKeepsTheFoundLineAtTheTop) {
  Workspace work;
  work.Write("a.txt", Lines(300, kNeedles));
  RunViewer(work, {"a.txt"}, Join({Search('s', "segment"), {Char('e')}}));
  EXPECT_EQ(viewer::View.Position.TopLine, 140);
  EXPECT_EQ(harness::RowTrimmed(2), "Needle in segment one");
  EXPECT_EQ(Attributes(2, 1, 21), Span(21, kPlain));
  EXPECT_EQ(segments::PageBuffer[12].ToString(), "Needle in segment one");
  EXPECT_EQ(search::SearchText.ToString(), "segment");
  EXPECT_EQ(search::LastHitLine, 140);
}

TEST(SearchCommands, ReverseSearchAfterEndOnAnEmptyFileFailsAtOnce) {
  Workspace work;
  work.Write("empty.txt", "");
  auto shown = RunViewer(work, {"empty.txt"}, Join({{Extended(harness::kEnd)}, Search('R', "x")}));
  ASSERT_TRUE(shown.scriptRanOut);
  ExpectMessage("*** Search String Not Found ***", 55);

  RunViewer(work, {"empty.txt"}, Join({{Extended(harness::kEnd)}, Search('R', "x"), {Char('x')}}));
  EXPECT_EQ(viewer::View.Position.TopLine, 0);
}

TEST(SearchCommands, FirstF3InAFileSearchesForward) {
  Workspace work;
  work.Write("a.txt", Lines(10, {{3, "needle"}}));
  work.Write("b.txt", Lines(10, {{2, "a needle"}, {8, "needle again"}}));
  // The text comes from the first file, searched backward there (from line 1:
  // not found, a key closes the message); the second has no direction yet.
  RunViewer(work, {"a.txt", "b.txt"},
            Join({Search('r', "needle"), {Char('x'), Char('q'), Extended(harness::kF3)}}));
  EXPECT_EQ(shell::CurrentFileName, "b.txt");
  EXPECT_EQ(viewer::View.Position.TopLine, 2);
  EXPECT_EQ(viewer::View.SearchDirection, 0);
  EXPECT_EQ(harness::RowTrimmed(2), "a needle");
}

// Called directly: the busy message and the spinner after it stay on row 25
// until the next drawing of the status line.
TEST(SearchCommands, BusyMessagesFillTheFieldAndNameTheSearch) {
  struct Case {
    const char* name;
    int8_t direction;  // for F3: the stored direction
    uint8_t caseSensitive;
    bool repeat;
    std::string message;
    int spinnerColumn;
  };
  const std::string kS = "Performing Search...";
  const std::string kCtrlS = "Performing Case Sensitive Search...";
  const std::string kR = "Performing Reverse Search...";
  const std::string kCtrlR = "Performing Reverse Case Sensitive Search...";
  const Case cases[] = {
      {"S", 1, 0, false, kS, 23},
      {"Ctrl-S", 1, 1, false, kCtrlS, 38},
      {"R", -1, 0, false, kR, 31},
      {"Ctrl-R", -1, 1, false, kCtrlR, 46},
      {"F3 forward", 1, 0, true, kS, 23},
      {"F3 forward exact", 1, 1, true, kCtrlS, 38},
      {"F3 backward", -1, 0, true, kR, 31},
      {"F3 backward exact", -1, 1, true, kCtrlR, 46},
      {"F3 with no direction yet", 0, 0, true, kS, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    searchtest::IndexedFile file(Lines(30, {{9, "needle"}, {11, "needle"}}));
    viewer::View = viewer::ViewerState{};
    viewer::View.LineCount = file.lineCount;
    searchtest::Position at = file.At(10);
    viewer::View.Position = viewer::ViewPosition{at.segment, at.lineInSegment, at.topLine};
    viewer::View.RedrawPending = false;
    viewer::View.ReloadPending = false;
    if (c.repeat) {
      viewer::View.SearchDirection = c.direction;
      search::SearchText = shell::ShortText("needle");
      search::CaseSensitive = c.caseSensitive;
      search::RepeatSearch();
    } else {
      search::SearchText = shell::ShortText("needle");
      shell::KeyScript.push_back(Char(harness::kEnter));  // the prompt offers the old text
      search::StartSearch(c.direction, c.caseSensitive);
      EXPECT_EQ(viewer::View.SearchDirection, c.direction);
      EXPECT_EQ(search::CaseSensitive, c.caseSensitive);
    }
    // One line moved: the spinner's first picture right after the message.
    std::string expected = c.message + std::string(45 - c.message.size(), ' ');
    expected[static_cast<size_t>(c.spinnerColumn - 2)] = '\xB3';
    EXPECT_EQ(harness::Row(25).substr(1, 45), expected);
    EXPECT_EQ(harness::Attribute(25, 2), 0x70);
    EXPECT_EQ(harness::Attribute(25, c.spinnerColumn), 0x74);
    EXPECT_EQ(viewer::View.Position.TopLine, c.direction == -1 ? 9 : 11);
    EXPECT_TRUE(viewer::View.RedrawPending);
    EXPECT_FALSE(viewer::View.ReloadPending);
    EXPECT_EQ(segments::PageBuffer[static_cast<size_t>(viewer::View.Position.LineInSegment)].ToString(),
              "\0034needle\0030");
  }
  search::SearchText = shell::ShortText();
  search::CaseSensitive = 0;
}

}  // namespace
