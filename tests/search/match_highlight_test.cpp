// Highlighting a found line: the exact bytes of the rewritten row.
#include "search/match_highlight.h"

#include <gtest/gtest.h>

#include "search/search_engine.h"
#include "search/search_state.h"

namespace {

// Rows of a table are run through HighlightMatches, which rewrites the line in place, and the
// result is compared with the exact bytes expected. Each occurrence gets a two-byte code before it
// and another after it that brings back the colour in force, or code 0 if none was set. The case
// rule reaches the function through the global search::CaseSensitive, so it is set before each
// call.
struct Case {
  const char* name;
  std::string line;
  std::string text;
  uint8_t caseSensitive;
  std::string expected;
};

// n must not be negative: the cast would turn it into a huge size.
std::string Times(int n, char c) { return std::string(static_cast<size_t>(n), c); }

TEST(HighlightMatches, RewritesTheLineByteForByte) {
  // An octal escape ends after three digits, so "\0034" is byte 3 followed by the character 4. The
  // highlight is code 4, but C where 4, J, K or L is in force. The closing code is the one in
  // force at the occurrence's end: in tar, code B, get it is B. Rows holding a byte 0 give their
  // length, 10 in and 14 out, as one highlight adds 4 bytes.
  const Case cases[] = {
      {"plain", "abc target def", "target", 0, "abc \0034target\0030 def"},
      {"under code 4", "\0034ab target", "target", 0, "\0034ab \003Ctarget\0034"},
      {"under code J", "\003Jab target", "target", 0, "\003Jab \003Ctarget\003J"},
      {"under code K", "\003Kab target", "target", 0, "\003Kab \003Ctarget\003K"},
      {"under code L", "\003Lab target", "target", 0, "\003Lab \003Ctarget\003L"},
      {"lower-case j is another code", "\003jab target", "target", 0, "\003jab \0034target\003j"},
      {"code C itself", "\003Cab target", "target", 0, "\003Cab \0034target\003C"},
      {"code right before", "ab \003Atarget cd", "target", 0, "ab \003A\0034target\003A cd"},
      {"code inside", "tar\003Bget x", "target", 0, "\0034tar\003Bget\003B x"},
      {"code right after stays outside", "target\003B x", "target", 0, "\0034target\0030\003B x"},
      {"several", "x target y target", "target", 0, "x \0034target\0030 y \0034target\0030"},
      {"several colours", "\003Atarget \003Jtarget", "target", 0,
       "\003A\0034target\003A \003J\003Ctarget\003J"},
      {"case ignored", "abc ABC aBc", "ABC", 0, "\0034abc\0030 \0034ABC\0030 \0034aBc\0030"},
      {"case exact", "abc ABC aBc", "ABC", 1, "abc \0034ABC\0030 aBc"},
      {"high bytes not folded", "gr\x84n GR\x8EN", "GR\x84N", 0, "\0034gr\x84n\0030 GR\x8EN"},
      {"no overlap", "aaaaa", "aa", 0, "\0034aa\0030\0034aa\0030a"},
      {"none", "nothing here", "target", 0, "nothing here"},
      {"empty text", "target", "", 0, "target"},
      {"blank text", "a   b", "   ", 0, "a   b"},
      {"trailing blanks of the text", "a target", "target  ", 0, "a \0034target\0030"},
      {"3 then 0 is two visible bytes", std::string("a\003\000 target", 10), "target", 0,
       std::string("a\003\000 \0034target\0030", 14)},
      // A line of 246 bytes reaches 250 with its first highlight: only that one.
      {"stop at 250", "ab" + Times(242, 'x') + "ab", "ab", 0, "\0034ab\0030" + Times(242, 'x') + "ab"},
      {"below 250 goes on", "ab" + Times(241, 'x') + "ab", "ab", 0,
       "\0034ab\0030" + Times(241, 'x') + "\0034ab\0030"},
      // 253 bytes: 4 inserted, the last 2 cut off.
      {"cut at 255", "ab" + Times(249, 'x') + "ab", "ab", 0, "\0034ab\0030" + Times(249, 'x')},
      // The cut can fall inside the occurrence itself.
      {"cut inside the occurrence", Times(253, 'x') + "ab", "ab", 0, Times(253, 'x') + "\0034"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    search::CaseSensitive = c.caseSensitive;
    shell::ShortText line(c.line);
    // ShortText keeps only 255 bytes, so a longer table row would be cut and test another line
    // than the one written.
    ASSERT_EQ(line.length, c.line.size());
    search::HighlightMatches(line, shell::ShortText(c.text));
    EXPECT_EQ(line.ToString(), c.expected);
  }
  // The flag outlives this test, so it goes back to 0 for whatever runs next in the process.
  search::CaseSensitive = 0;
}

}  // namespace
