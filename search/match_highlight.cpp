// Highlighting a found line: every occurrence of the search text is wrapped
// in a highlight code and a code that brings back the colour in force at its
// end. A working copy, with the occurrences already treated overwritten by
// the byte 0, tells where the next occurrence lies.
#include "search/match_highlight.h"

#include "screen/text_helpers.h"
#include "search/line_match.h"
#include "search/search_engine.h"
#include "search/search_state.h"

namespace search {

namespace {

constexpr uint8_t kColourCode = 3;
constexpr uint8_t kDefaultCode = '0';
constexpr int kStopLength = 250;  // no further occurrence is treated from here on

// Codes whose colours are on blue, where the usual white-on-blue highlight
// would not show: exactly these four code characters.
bool OnBlue(uint8_t code) { return code == '4' || code == 'J' || code == 'K' || code == 'L'; }

// Whether the byte at i (0-based) starts a colour code, by the rule of
// StripCodes: the byte 3, unless the byte after it is 0.
bool CodeAt(const shell::ShortText& text, int i) {
  return text.bytes[static_cast<size_t>(i)] == kColourCode &&
         (i + 1 == text.length || text.bytes[static_cast<size_t>(i + 1)] != 0);
}

// Steps over the byte or code at i, noting a code's character as the code in force.
int Advance(const shell::ShortText& text, int i, uint8_t& inForce, bool& visible) {
  if (CodeAt(text, i)) {
    if (i + 1 < text.length) inForce = text.bytes[static_cast<size_t>(i + 1)];
    visible = false;
    return i + 2;
  }
  visible = true;
  return i + 1;
}

// The text with the highlight code before bytes [start, end) and the restore
// code after them, cut at 255 bytes.
shell::ShortText Wrap(const shell::ShortText& text, int start, int end, uint8_t highlight, uint8_t restore) {
  shell::ShortText result;
  result.Append(text.bytes.data(), start);
  result.Append(kColourCode);
  result.Append(highlight);
  result.Append(text.bytes.data() + start, end - start);
  result.Append(kColourCode);
  result.Append(restore);
  result.Append(text.bytes.data() + end, text.length - end);
  return result;
}

}  // namespace

void HighlightMatches(shell::ShortText& line, const shell::ShortText& text) {
  const SearchPattern pattern = PreparePattern(screen::TrimRight(text), CaseSensitive != 0);
  if (pattern.length == 0) return;
  shell::ShortText copy = line;
  for (;;) {
    uint8_t visible[shell::ShortText::kCapacity];
    int count = VisibleBytes(copy, pattern.foldCase, visible);
    while (count > 0 && visible[count - 1] == ' ') --count;
    const int found = FindPattern(visible, count, pattern);
    if (found < 0) break;

    // The occurrence's first byte: the visible character numbered `found`,
    // after every code that precedes it.
    uint8_t inForce = kDefaultCode;
    int i = 0;
    int seen = 0;
    for (;;) {
      bool isVisible = false;
      int next = Advance(copy, i, inForce, isVisible);
      if (isVisible) {
        if (seen == found) break;
        ++seen;
      }
      i = next;
    }
    const int start = i;
    const uint8_t highlight = OnBlue(inForce) ? 'C' : '4';
    // Its end: after its last visible character; codes inside belong to it.
    int taken = 0;
    while (taken < pattern.length) {
      bool isVisible = false;
      i = Advance(copy, i, inForce, isVisible);
      if (isVisible) ++taken;
    }
    const int end = i;

    line = Wrap(line, start, end, highlight, inForce);
    copy = Wrap(copy, start, end, highlight, inForce);
    // Blank the occurrence's visible characters in the copy, as far as the
    // cut at 255 bytes left them.
    const int limit = end + 2 < copy.length ? end + 2 : copy.length;
    uint8_t ignored = kDefaultCode;
    for (int at = start + 2; at < limit;) {
      bool isVisible = false;
      int next = Advance(copy, at, ignored, isVisible);
      if (isVisible) copy.bytes[static_cast<size_t>(at)] = 0;
      at = next;
    }
    if (copy.length >= kStopLength) break;
  }
}

}  // namespace search
