// The prompt editor driven key by key: the returned text, the field's cells on
// the screen, where the cursor ends and its shape.
#include "screen/prompt_editor.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/console.h"
#include "screen/colour_writer.h"
#include "screen/text_helpers.h"
#include "support/harness.h"

namespace {

using shell::ShortText;

// The widths used from here, 10 and 37, end at columns 25 and 52, so no field reaches the right
// edge, where writing in row 25 could scroll the screen.
constexpr int kRow = 25;
constexpr int kColumn = 16;
constexpr uint8_t kFieldAttribute = 0x70;  // code O: black on light grey
constexpr uint8_t kHiddenUnderline = 0x27;

// Keys written as text: plain bytes are typed, <Name> is a command key.
std::vector<shell::ScriptKey> Keys(const std::string& text) {
  // Looked up with at(), so a misspelt key name throws and fails the test instead of dropping the
  // key. A name used in a new case has to be added here first.
  static const std::map<std::string, shell::ScriptKey> named = {
      {"Enter", harness::Char(harness::kEnter)},     {"Esc", harness::Char(harness::kEsc)},
      {"BS", harness::Char(harness::kBackspace)},    {"CtrlX", harness::Char(harness::kCtrlX)},
      {"Tab", harness::Char(harness::kTab)},         {"Ins", harness::Extended(harness::kInsert)},
      {"Del", harness::Extended(harness::kDelete)},  {"Left", harness::Extended(harness::kLeft)},
      {"Right", harness::Extended(harness::kRight)}, {"Home", harness::Extended(harness::kHome)},
      {"End", harness::Extended(harness::kEnd)},     {"Up", harness::Extended(harness::kUp)},
      {"F1", harness::Extended(harness::kF1)},
  };
  std::vector<shell::ScriptKey> keys;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '<') {
      size_t close = text.find('>', i);
      keys.push_back(named.at(text.substr(i + 1, close - i - 1)));
      // The loop's own increment then steps past the closing bracket.
      i = close;
    } else {
      // The cast keeps bytes such as 0xE9 in the range 0 to 255 where char is signed.
      keys.push_back(harness::Char(static_cast<uint8_t>(text[i])));
    }
  }
  return keys;
}

// Reads characters only; the tests that care about colours check the attributes themselves.
std::string FieldOnScreen(int width) {
  std::string shown;
  for (int i = 0; i < width; ++i) shown += static_cast<char>(shell::CellAt(kRow, kColumn + i).character);
  return shown;
}

// The text must not be longer than the width: the subtraction is unsigned and would wrap to a huge
// count.
std::string Padded(const std::string& text, size_t width) {
  return text + std::string(width - text.size(), ' ');
}

// Fixture that plays keys into EditField through the global KeyScript queue. Edit is for scripts
// that finish the edit, EditUntilWaiting for those that stop in the middle of it.
class PromptEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::UseKeyScript();
    shell::ResetScreen();
    screen::InitColourTable();
  }
  // Keys left over from an edit that ended early must not be read by the next test.
  void TearDown() override { shell::KeyScript.clear(); }

  // The keys must include the Enter or Esc that ends the edit, or the editor reads past the script
  // and KeyScriptExhausted escapes. The check for an empty queue catches the opposite case, an
  // edit that ends while keys are still left. The field is always drawn with colour code O at kRow
  // and kColumn.
  std::string Edit(uint8_t kind, uint8_t width, const std::string& initial, const std::string& keys) {
    std::vector<shell::ScriptKey> script = Keys(keys);
    shell::KeyScript.assign(script.begin(), script.end());
    ShortText result = screen::EditField(kRow, kColumn, kind, 'O', width, ShortText(initial));
    EXPECT_TRUE(shell::KeyScript.empty()) << "the edit ended before its last key";
    return result.ToString();
  }

  // Runs keys that do not end the edit, then looks at the editor while it waits.
  void EditUntilWaiting(uint8_t kind, uint8_t width, const std::string& initial, const std::string& keys) {
    std::vector<shell::ScriptKey> script = Keys(keys);
    shell::KeyScript.assign(script.begin(), script.end());
    // The exception leaves EditField at the moment it asks for the next key, so the cells, cursor
    // and shape are still those of an edit in progress and not the ones set at its end.
    EXPECT_THROW(screen::EditField(kRow, kColumn, kind, 'O', width, ShortText(initial)),
                 shell::KeyScriptExhausted);
  }
};

// One run of the editor on a freshly reset screen. Cells count from 1, and cursorCell may be the
// width plus 1: a full field of 10 leaves the cursor on 11. An empty shown means that the screen
// matches the result, as it does except after Esc, where the typing stays visible while the
// initial text is returned.
struct EditCase {
  const char* what;
  uint8_t kind;
  uint8_t width;
  std::string initial;
  std::string keys;
  std::string result;  // before padding to the width
  int cursorCell;      // the field cell under the cursor at the end
  std::string shown;   // the field on screen, when it differs from the result
};

// The cursor starts after the initial text, so "old" puts it on cell 4. Cells the cursor passes
// over count as text once something is typed behind them: "12", Right, 3 gives "12 3", so even a
// digits field can return an inner blank.
TEST_F(PromptEditor, KeyTableCases) {
  const uint8_t D = screen::kFieldDigits, T = screen::kFieldAnyText;
  const EditCase cases[] = {
      {"digits only: the letter is ignored", D, 10, "", "1x23<Enter>", "123", 4, ""},
      {"digits field ignores blanks and signs", D, 10, "", "4 -+5<Enter>", "45", 3, ""},
      {"Enter at once gives the initial text", T, 37, "old", "<Enter>", "old", 4, ""},
      {"Enter at once on an empty field", D, 10, "", "<Enter>", "", 1, ""},
      {"Esc gives back the initial text, screen keeps the typing", T, 37, "old", "<Home>new text<Esc>", "old",
       9, "new text"},
      {"Esc with an empty initial text", D, 10, "", "42<Esc>", "", 3, "42"},
      {"overwrite: the eleventh digit is ignored", D, 10, "", "12345678901<Enter>", "1234567890", 11, ""},
      {"overwrite past the last cell is ignored", T, 10, "abcdefghij", "k<Enter>", "abcdefghij", 11, ""},
      {"overwrite replaces under the cursor", T, 10, "abc", "<Home><Right>X<Enter>", "aXc", 3, ""},
      {"insert on b", T, 10, "abc", "<Home><Right><Ins>X<Enter>", "aXbc", 3, ""},
      {"insert twice at the start", T, 10, "abc", "<Home><Ins>XY<Enter>", "XYabc", 3, ""},
      {"insert into a full field is ignored", T, 10, "abcdefghij", "<Home><Ins>X<Enter>", "abcdefghij", 1,
       ""},
      {"insert fills the last free cell, then stops", T, 5, "abcd", "<Home><Ins>XY<Enter>", "Xabcd", 2, ""},
      {"insert after the text end leaves the gap", T, 10, "ab", "<Right><Right><Ins>X<Enter>", "ab  X", 6,
       ""},
      {"insert past the last cell is ignored", T, 10, "abc",
       "<Ins><Right><Right><Right><Right><Right><Right>"
       "<Right>X<Enter>",
       "abc", 11, ""},
      {"Insert twice is overwrite again", T, 10, "abc", "<Home><Ins><Ins>X<Enter>", "Xbc", 2, ""},
      {"Backspace at cell 1 does nothing", T, 10, "abc", "<Home><BS><Enter>", "abc", 1, ""},
      {"Backspace after abc removes c", T, 10, "", "abc<BS><Enter>", "ab", 3, ""},
      {"Backspace inside the text closes it up", T, 10, "abcd", "<Home><Right><Right><BS><Enter>", "acd", 2,
       ""},
      {"Delete on a", T, 10, "abc", "<Home><Del><Enter>", "bc", 1, ""},
      {"Delete on the last character", T, 10, "abc", "<Left><Del><Enter>", "ab", 3, ""},
      {"Delete after the text end changes nothing", T, 10, "abc", "<Right><Del><Enter>", "abc", 5, ""},
      {"Delete keeps an inner blank", T, 10, "a bc", "<Home><Del><Enter>", " bc", 1, ""},
      {"End goes after the text", T, 10, "abc", "<Home><End><Enter>", "abc", 4, ""},
      {"End after an inner gap", T, 10, "ab", "<Right><Right>X<Home><End><Enter>", "ab  X", 6, ""},
      {"End in a full field does nothing", T, 10, "abcdefghij", "<Home><End><Enter>", "abcdefghij", 1, ""},
      {"Right stops one past the last cell", T, 10, "abc",
       "<Right><Right><Right><Right><Right><Right><Right><Right><Right><Enter>", "abc", 11, ""},
      {"Right over the text keeps it", T, 10, "abc", "<Home><Right><Right><Enter>", "abc", 3, ""},
      {"Left stops at cell 1", T, 10, "", "ab<Left><Left><Left>Z<Enter>", "Zb", 2, ""},
      {"inner and leading blanks are ordinary cells", T, 37, "", " a b<Enter>", " a b", 5, ""},
      {"a blank cell moved over stays inside the text", D, 10, "", "12<Right>3<Enter>", "12 3", 5, ""},
      {"Ctrl-X clears the field", T, 10, "abc", "<CtrlX><Enter>", "", 1, ""},
      {"Ctrl-X from cell 1, then typing", T, 10, "abcdefghij", "<Home><CtrlX>z<Enter>", "z", 2, ""},
      {"other extended keys and control bytes are ignored", T, 10, "abc", "<Up><F1><Tab>\x01<Enter>", "abc",
       4, ""},
      {"high bytes and DEL are typed into a text field", T, 10, "", "\xE9\x7F\xFF<Enter>", "\xE9\x7F\xFF", 4,
       ""},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    shell::ResetScreen();
    std::string result = Edit(c.kind, c.width, c.initial, c.keys);
    // The result comes back filled with blanks to the full width, which is why callers trim it.
    EXPECT_EQ(result, Padded(c.result, c.width));
    EXPECT_EQ(FieldOnScreen(c.width), Padded(c.shown.empty() ? c.result : c.shown, c.width));
    EXPECT_EQ(shell::CursorRow(), kRow);
    // Cell 1 is kColumn itself, hence the minus one: cell 4 is screen column 19.
    EXPECT_EQ(shell::CursorColumn(), kColumn + c.cursorCell - 1);
    // Checked after Enter and Esc alike: the edit leaves the cursor hidden, with the underline
    // shape.
    EXPECT_EQ(shell::Screen.shapeStart, kHiddenUnderline);
    EXPECT_EQ(shell::Screen.shapeEnd, 7);
  }
}

// The keys go through TypedKeys here and not KeyScript, because its entries can carry the mark of
// a pasted byte. That is also why EditField is called directly: Edit would fill the other queue.
// In the insert case eight characters leave two free cells, so X and Y go in and Z is dropped.
TEST_F(PromptEditor, APasteIsTypedInUpToWhatTheFieldHolds) {
  struct Case {
    const char* what;
    uint8_t kind;
    std::string initial;
    std::string before;  // typed before the paste
    std::string pasted;
    std::string result;
  };
  const uint8_t D = screen::kFieldDigits, T = screen::kFieldAnyText;
  const Case cases[] = {
      {"into an empty field", T, "", "", "abc", "abc"},
      {"overwriting from the cursor", T, "abcdef", "<Home><Right>", "XY", "aXYdef"},
      {"inserting, up to a full field", T, "abcdefgh", "<Home><Ins>", "XYZ", "XYabcdefgh"},
      {"cut at the field's end", T, "", "", "0123456789ABCDEF", "0123456789"},
      {"the digits of it into a digits field", D, "", "", "1x2 3q", "123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shell::ResetScreen();
    // Typed ahead: the keys before, the paste, then Enter.
    for (const shell::ScriptKey& key : Keys(c.before)) {
      shell::TypedKeys.push_back({key.character});
      // An extended key is two entries, a zero and then its scan code; a plain key is its
      // character alone.
      if (key.character == 0) shell::TypedKeys.push_back({key.scanCode});
    }
    // The second member marks the byte as part of a paste; the typed entries around it leave it
    // out.
    for (char byte : c.pasted) shell::TypedKeys.push_back({static_cast<uint8_t>(byte), true});
    shell::TypedKeys.push_back({harness::kEnter});
    ShortText result = screen::EditField(kRow, kColumn, c.kind, 'O', 10, ShortText(c.initial));
    EXPECT_EQ(result.ToString(), Padded(c.result, 10));
    EXPECT_EQ(FieldOnScreen(10), Padded(c.result, 10));
  }
}

TEST_F(PromptEditor, FieldIsABarInTheFieldColours) {
  // Marker cells on both sides of the field, columns 15 and 26, in a colour the field does not
  // use, show any write that goes one cell too far.
  shell::CellAt(kRow, kColumn - 1) = shell::Cell{'<', 0x1E};
  shell::CellAt(kRow, kColumn + 10) = shell::Cell{'>', 0x1E};
  // Inserting and deleting both shift the rest of the field, the steps most likely to spill over.
  // "abcd" becomes "Xabcd" and then, with a deleted, "Xbcd".
  Edit(screen::kFieldAnyText, 10, "ab", "cd<Ins><Home>X<Del><Enter>");
  EXPECT_EQ(FieldOnScreen(10), Padded("Xbcd", 10));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(shell::CellAt(kRow, kColumn + i).attribute, kFieldAttribute) << i;
  // Nothing outside the field is touched, and the field's colours stay in force.
  EXPECT_EQ(shell::CellAt(kRow, kColumn - 1), (shell::Cell{'<', 0x1E}));
  // EditField does not restore the default colours, so a caller that writes next has to set its
  // own.
  EXPECT_EQ(shell::CellAt(kRow, kColumn + 10), (shell::Cell{'>', 0x1E}));
  EXPECT_EQ(shell::TextAttribute(), kFieldAttribute);
}

// The field is full, so blanking has to cover all ten cells and still stop before the marker in
// column 26. The edit is left waiting, which shows the state Ctrl-X itself produces.
TEST_F(PromptEditor, CtrlXBlanksTheScreenCellsAndStopsOnTheFirst) {
  shell::CellAt(kRow, kColumn + 10) = shell::Cell{'>', 0x1E};
  EditUntilWaiting(screen::kFieldAnyText, 10, "abcdefghij", "<CtrlX>");
  EXPECT_EQ(FieldOnScreen(10), std::string(10, ' '));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(shell::CellAt(kRow, kColumn + i).attribute, kFieldAttribute) << i;
  EXPECT_EQ(shell::CellAt(kRow, kColumn + 10), (shell::Cell{'>', 0x1E}));
  EXPECT_EQ(shell::CursorColumn(), kColumn);
}

// The shape runs from a start to an end scan line: 7 to 7 is the thin underline, 5 to 7 the taller
// block. In the last case x moves the cursor to cell 5 and Left brings it back to 4.
TEST_F(PromptEditor, CursorShapeFollowsTheMode) {
  struct Case {
    std::string keys;
    uint8_t start;
    int cell;
  };
  const Case cases[] = {
      {"", 7, 4},              // overwrite: the underline, after the initial text
      {"<Ins>", 5, 4},         // insert: the block
      {"<Ins><Ins>", 7, 4},    // and back
      {"<Ins>x<Left>", 5, 4},  // the mode stays while editing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    shell::ResetScreen();
    EditUntilWaiting(screen::kFieldAnyText, 10, "abc", c.keys);
    EXPECT_EQ(shell::Screen.shapeStart, c.start);
    EXPECT_EQ(shell::Screen.shapeEnd, 7);
    EXPECT_EQ(shell::CursorColumn(), kColumn + c.cell - 1);
  }
}

// Insert mode belongs to one edit and must not carry over, whichever key ended it. If it did, the
// second edit would return "Xabc" instead of "Xbc".
TEST_F(PromptEditor, EveryEditStartsInOverwriteAndEndsHidden) {
  for (const char* end : {"<Enter>", "<Esc>"}) {
    SCOPED_TRACE(end);
    Edit(screen::kFieldAnyText, 10, "", std::string("<Ins>") + end);
    EXPECT_EQ(shell::Screen.shapeStart, kHiddenUnderline);
    EXPECT_EQ(shell::Screen.shapeEnd, 7);
    // The next edit begins in overwrite mode: X replaces a.
    EXPECT_EQ(Edit(screen::kFieldAnyText, 10, "abc", "<Home>X<Enter>"), Padded("Xbc", 10));
  }
}

TEST_F(PromptEditor, PromptsPickTheirKind) {
  // One script serves both prompts, each reading up to its own Enter. The digits prompt drops the
  // a and the blank; the text prompt keeps both, but a typed blank at the end looks the same as
  // the padding.
  std::vector<shell::ScriptKey> script = Keys("a1 <Enter>a1 <Enter>");
  shell::KeyScript.assign(script.begin(), script.end());
  EXPECT_EQ(screen::PromptDigits(kRow, kColumn, 'O', 10, ShortText()).ToString(), Padded("1", 10));
  EXPECT_EQ(screen::PromptText(kRow, kColumn, 'O', 10, ShortText()).ToString(), Padded("a1", 10));
  // The caller's trim keeps leading and inner blanks.
  script = Keys(" a b<Enter>");
  shell::KeyScript.assign(script.begin(), script.end());
  // Only the right end is trimmed, so the leading blank survives. Blanks typed at the end would go
  // with the padding.
  EXPECT_EQ(screen::TrimRight(screen::PromptText(kRow, 10, 'O', 37, ShortText())).ToString(), " a b");
}

// A start line outside 0 to last becomes 0, and an end line outside it becomes last. Hiding adds
// 0x20 to the start after that correction: 8 to 8, hidden, gives 0x20 to 7.
TEST_F(PromptEditor, SetEditCursorClampsAndHides) {
  struct Case {
    int top, bottom, last;
    bool visible;
    uint8_t start, end;
  };
  const Case cases[] = {
      {7, 7, 7, true, 7, 7},     {5, 7, 7, true, 5, 7},  {7, 7, 7, false, 0x27, 7},
      {5, 7, 7, false, 0x25, 7}, {8, 7, 7, true, 0, 7},  {-1, 7, 7, true, 0, 7},
      {6, 9, 7, true, 6, 7},     {6, -3, 7, true, 6, 7}, {8, 8, 7, false, 0x20, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.top << "," << c.bottom << "," << c.visible);
    screen::SetEditCursor(c.top, c.bottom, c.last, c.visible);
    EXPECT_EQ(shell::Screen.shapeStart, c.start);
    EXPECT_EQ(shell::Screen.shapeEnd, c.end);
  }
}

}  // namespace
