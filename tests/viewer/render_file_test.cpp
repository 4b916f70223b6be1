// Rendering to standard output against the viewer itself: for random files,
// each row --to=text writes is the row the print command prints, and each
// cell --to=ansi and --to=html write (read back through a terminal emulator
// and an HTML reading) is the cell the screen shows.
#include "viewer/render_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "harness.h"
#include "platform/console.h"
#include "platform/terminal/cp437.h"
#include "platform/terminal/palette.h"
#include "support/shadow_terminal.h"
#include "viewer_fixture.h"

namespace {

using harness::RunOptions;
using harness::RunProgram;

using viewertest::Workspace;

std::vector<std::string> Lines(const std::string& text, const std::string& end = "\n") {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at = text.find(end); at != std::string::npos; at = text.find(end, start)) {
    lines.push_back(text.substr(start, at - start));
    start = at + end.size();
  }
  return lines;
}

std::string Glyphs(const std::string& bytes) {
  std::string text;
  for (char c : bytes) shell::AppendUtf8(text, shell::Cp437Glyph(static_cast<uint8_t>(c)));
  return text;
}

// A file of random lines with every code form (a letter, a digit, 3 3, 3 0,
// a high byte, a code at the line's end), TABs, bare CR, CR CR, lines over
// 255 bytes and, when `controls`, what the screen does not draw as one row
// per line: LF, BEL and BS inside lines (bytes it acts on instead of
// showing them), and three bytes 3 before a code character.
std::string RandomFile(std::mt19937& random, bool controls) {
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char* const kCodes[] = {"\003A",         "\003z", "\0039",    "\003\003",
                                "\003\003\003B", "\003 ", "\003\xC1", "\003\xE0"};
  std::string file;
  const int lines = 1 + pick(30);
  for (int n = 0; n < lines; ++n) {
    const int pieces = pick(4) == 0 ? 40 + pick(40) : pick(12);
    for (int p = 0; p < pieces; ++p) {
      int code = 0;
      switch (pick(8)) {
        case 0:
          // Three bytes 3 and a code character make the screen's fill pass
          // 80 columns (it counts them as one code, the writer as two), so
          // the screen's rows run on into the next: only for the text.
          code = pick(8);
          if (!controls && code == 4) code = 5;
          // Nor may two codes meet in a run of three bytes 3, nor a line
          // start with 3 3 (the screen carries it in front: 3 3 3 3).
          if (!controls && !file.empty() && file.back() == '\003') file += 'x';
          if (!controls && code == 3 && (file.empty() || file.back() == '\r' || file.back() == '\n'))
            file += "xx";
          file += kCodes[code];
          break;
        case 1:
          file += '\t';
          break;
        case 2:
          file += std::string(static_cast<size_t>(1 + pick(6)), ' ');
          break;
        case 3:
          if (controls) file += "\n\a\b"[pick(3)];
          break;
        case 4:
          file += static_cast<char>(128 + pick(128));
          break;
        case 5:
          file += std::string("\0\x01\x18\x7f", 4)[static_cast<size_t>(pick(4))];
          break;
        default:
          file +=
              std::string("word<&>\"").substr(static_cast<size_t>(pick(4)), 1 + static_cast<size_t>(pick(4)));
      }
    }
    if (pick(6) == 0) file += '\003';  // a code with no code character
    const int end = pick(8);
    file += end == 0 ? "\r" : end == 1 ? "\r\r\n" : "\r\n";
  }
  if (pick(3) == 0) file += "tail without a CR\003";
  return file;
}

struct View {
  std::vector<std::string> printed;             // the 23 rows P printed, as glyphs
  std::vector<std::vector<shell::Cell>> cells;  // screen rows 2..24
};

View ViewAndPrint(const std::string& path) {
  RunOptions options;
  options.arguments = {path};
  // The script runs out at the key wait after P: the screen stays as the view drew it.
  options.keys = {harness::Char('p')};
  auto result = RunProgram(options);
  EXPECT_TRUE(result.scriptRanOut);
  View view;
  for (const std::string& row : Lines(result.printed, "\r\n")) view.printed.push_back(Glyphs(row));
  for (int row = 2; row <= 24; ++row) {
    std::vector<shell::Cell> cells;
    for (int column = 1; column <= 80; ++column) cells.push_back(shell::CellAt(row, column));
    view.cells.push_back(cells);
  }
  return view;
}

std::string Rendered(const std::string& format, const std::string& path, int& exitCode) {
  RunOptions options;
  options.arguments = {"--to=" + format, path};
  auto result = RunProgram(options);
  exitCode = result.exitCode;
  EXPECT_EQ(result.errorText, "");
  EXPECT_EQ(result.finalRows, "");
  return result.rendered;
}

struct Shown {
  std::string glyph;
  uint32_t foreground = 0, background = 0;  // 0xRRGGBB
};

// The cells of one HTML row: each span's colours over its text, entities read back.
std::vector<Shown> HtmlCells(const std::string& row) {
  std::vector<Shown> cells;
  Shown colours;
  for (size_t at = 0; at < row.size();) {
    if (row.compare(at, 20, "<span style=\"color:#") == 0) {
      unsigned foreground = 0, background = 0;
      EXPECT_EQ(std::sscanf(row.c_str() + at, "<span style=\"color:#%6x;background-color:#%6x\">",
                            &foreground, &background),
                2);
      colours.foreground = foreground;
      colours.background = background;
      at = row.find('>', at) + 1;
    } else if (row.compare(at, 7, "</span>") == 0) {
      at += 7;
    } else if (row[at] == '&') {
      const size_t end = row.find(';', at);
      const std::string entity = row.substr(at, end - at + 1);
      colours.glyph = entity == "&lt;" ? "<" : entity == "&gt;" ? ">" : entity == "&amp;" ? "&" : "\"";
      EXPECT_TRUE(entity == "&lt;" || entity == "&gt;" || entity == "&amp;" || entity == "&quot;") << entity;
      cells.push_back(colours);
      at = end + 1;
    } else {
      size_t length = 1;
      const auto lead = static_cast<uint8_t>(row[at]);
      if (lead >= 0xF0)
        length = 4;
      else if (lead >= 0xE0)
        length = 3;
      else if (lead >= 0xC0)
        length = 2;
      EXPECT_TRUE(row[at] != '<' && row[at] != '>' && row[at] != '"') << "unescaped in " << row;
      colours.glyph = row.substr(at, length);
      cells.push_back(colours);
      at += length;
    }
  }
  return cells;
}

uint32_t Rgb(int dosColour) { return shell::XtermRgb(shell::kVgaXtermIndex[static_cast<size_t>(dosColour)]); }

TEST(RenderFile, EveryRowAndCellIsWhatTheViewerShowsAndPrints) {
  Workspace work;
  std::mt19937 random(20270104);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool controls = round % 2 == 1;
    std::string file = RandomFile(random, controls);
    const std::string path = work.File("random.txt");
    harness::WriteFile(path, file);
    const View view = ViewAndPrint(path);
    int exitCode = -1;

    const std::vector<std::string> text = Lines(Rendered("text", path, exitCode));
    EXPECT_EQ(exitCode, 0);
    ASSERT_EQ(view.printed.size(), 23u);
    for (size_t row = 0; row < 23; ++row) {
      EXPECT_EQ(row < text.size() ? text[row] : std::string(), view.printed[row]) << "row " << row + 1;
    }

    // The screen acts on LF, BEL and BS: its cells are the rendered ones
    // only for files without them.
    if (controls) continue;
    const std::vector<std::string> ansi = Lines(Rendered("ansi", path, exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(ansi.size(), text.size());
    shadowterminal::ShadowTerminal shadow;
    shadowterminal::OpenEmulator(shadow, 400, 2);
    for (size_t row = 0; row < ansi.size() && row < 23; ++row) {
      SCOPED_TRACE("ansi row " + std::to_string(row + 1));
      EXPECT_EQ(ansi[row].substr(ansi[row].size() - 4), "\033[0m") << "reset at the line end";
      shadowterminal::Feed(shadow, "\033[0m\033[H\033[2J" + ansi[row]);
      for (int column = 0; column < 79; ++column) {
        const shell::Cell& cell = view.cells[row][static_cast<size_t>(column)];
        const shadowterminal::ShownCell shown = shadowterminal::CellShown(shadow, 0, column);
        EXPECT_EQ(shown.glyph, shell::Cp437Glyph(cell.character)) << "column " << column + 1;
        EXPECT_EQ(shown.foreground, shell::kVgaXtermIndex[cell.attribute & 15]) << "column " << column + 1;
        EXPECT_EQ(shown.background, shell::kVgaXtermIndex[(cell.attribute >> 4) & 7])
            << "column " << column + 1;
      }
      // Full width: at least the screen's 80 columns, a row the screen cuts kept whole.
      EXPECT_NE(shadowterminal::CellShown(shadow, 0, 79).foreground, -1);
    }

    const std::string html = Rendered("html", path, exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_NE(html.find("<title>" + path + "</title>"), std::string::npos);
    const size_t start = html.find("<pre");
    const size_t body = html.find('\n', start) + 1;
    const std::vector<std::string> rows = Lines(html.substr(body, html.find("</pre>") - body));
    EXPECT_EQ(rows.size(), text.size());
    for (size_t row = 0; row < rows.size() && row < 23; ++row) {
      SCOPED_TRACE("html row " + std::to_string(row + 1));
      const std::vector<Shown> cells = HtmlCells(rows[row]);
      ASSERT_GE(cells.size(), 80u);
      for (size_t column = 0; column < 79; ++column) {
        const shell::Cell& cell = view.cells[row][column];
        EXPECT_EQ(cells[column].glyph, Glyphs(std::string(1, static_cast<char>(cell.character))));
        EXPECT_EQ(cells[column].foreground, Rgb(cell.attribute & 15)) << "column " << column + 1;
        EXPECT_EQ(cells[column].background, Rgb((cell.attribute >> 4) & 7)) << "column " << column + 1;
      }
    }
  }
}

TEST(RenderFile, RefusalsAreTheViewsOnStandardErrorAlone) {
  Workspace work;
  harness::WriteFile(work.File("a.txt"), "one\r\n");
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string rendered;
    std::string error;
  };
  const Case cases[] = {
      {{"--to=text", "a.txt", "none.txt"}, 2, "one\n", "skimlore: none.txt: file not found\n"},
      {{"--to", "text", "nodir/*.txt"}, 3, "", "skimlore: nodir/*.txt: directory not found\n"},
      {{"--to=text", "--", "a*.txt", "a.txt"}, 0, "one\none\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    RunOptions options;
    options.directory = work.path;
    options.arguments = c.arguments;
    auto result = RunProgram(options);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.rendered, c.rendered);
    EXPECT_EQ(result.errorText, c.error);
    EXPECT_EQ(result.finalRows, "") << "the screen's rows stay off standard output";
  }
  RunOptions failing;
  failing.directory = work.path;
  failing.arguments = {"--to=ansi", "a.txt"};
  failing.failingReadName = "a.txt";
  auto result = RunProgram(failing);
  EXPECT_EQ(result.exitCode, 100);
  EXPECT_EQ(result.errorText, "skimlore: a.txt: Input/output error\n");
}

}  // namespace
