// The line test, in both of its row scans, against a plain model that
// strips the codes, folds a to z and looks for the text: random rows with
// codes, a byte 0 after a byte 3, a final byte 3 and every byte value,
// texts of 1 to 37 bytes planted with their case changed or a code inside,
// and the places near the row's end where the scan's last load stands.
#include "search/line_match.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "seam_guard.h"

namespace searchtest {
namespace {

using kernels::ScanKind;

std::string ModelStrip(const std::string& row) {
  std::string visible;
  for (size_t i = 0; i < row.size(); ++i) {
    if (row[i] == '\003' && (i + 1 == row.size() || row[i + 1] != '\0')) {
      ++i;
      continue;
    }
    visible += row[i];
  }
  return visible;
}

std::string ModelFold(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return text;
}

bool ModelMatches(const std::string& row, const std::string& text, bool exactCase) {
  if (text.empty()) return false;
  const std::string visible = ModelStrip(row);
  return exactCase ? visible.find(text) != std::string::npos
                   : ModelFold(visible).find(ModelFold(text)) != std::string::npos;
}

bool Matches(const std::string& row, const std::string& text, bool exactCase) {
  return search::LineMatches(shell::ShortText(row),
                             search::PreparePattern(shell::ShortText(text), exactCase));
}

// Bytes that make the cases: letters of both cases, the byte 3 and 0, the
// neighbours of letters that a wrong fold would take for them, and anything.
uint8_t RandomByte(std::mt19937& random) {
  static const uint8_t kTricky[] = {3, 0, 'a', 'z', 'A', 'Z', '@', '[', '`', '{', 0xC4, 0xE4, ' ', 'q'};
  return random() % 3 == 0 ? static_cast<uint8_t>(random()) : kTricky[random() % sizeof kTricky];
}

std::string RandomText(std::mt19937& random, size_t length) {
  std::string text;
  while (text.size() < length) text += static_cast<char>(RandomByte(random));
  return text;
}

// The text somewhere in a random row, its letters' case flipped at random
// and, sometimes, a code put between two of its bytes.
std::string RowHolding(std::mt19937& random, const std::string& text, size_t rowLength) {
  std::string planted;
  for (char c : text) {
    if (random() % 4 == 0 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) c ^= 0x20;
    if (!planted.empty() && random() % 8 == 0)
      planted += std::string("\003") + static_cast<char>('A' + random() % 8);
    planted += c;
  }
  std::string row = RandomText(random, rowLength);
  row.insert(random() % (row.size() + 1), planted);
  return row.substr(0, 255);
}

TEST(LineMatchTest, BothScansAgreeWithStripFoldFind) {
  std::mt19937 random(1312);
  int found = 0;
  for (int trial = 0; trial < 60000; ++trial) {
    const size_t textLength = 1 + random() % 37;
    const std::string text = RandomText(random, textLength);
    const size_t rowLength = random() % 256;
    const std::string row =
        random() % 2 ? RowHolding(random, text, rowLength) : RandomText(random, rowLength);
    for (bool exactCase : {false, true}) {
      const bool expected = ModelMatches(row, text, exactCase);
      found += expected;
      for (ScanKind kind : {ScanKind::Bytes, ScanKind::Sse2}) {
        harness::SeamGuard scan(kernels::KernelTestSeams.scanKind, kind);
        ASSERT_EQ(Matches(row, text, exactCase), expected)
            << "trial " << trial << " kind " << static_cast<int>(kind) << " exact " << exactCase;
      }
    }
  }
  EXPECT_GT(found, 10000);  // the planted texts make both answers common
}

// Every place a text can end in a row up to 255 bytes long, with nothing
// like it elsewhere: the last 15 bytes are loaded from one byte earlier.
TEST(LineMatchTest, TextsAtEveryPlaceUpToTheRowsEnd) {
  for (ScanKind kind : {ScanKind::Bytes, ScanKind::Sse2}) {
    harness::SeamGuard scan(kernels::KernelTestSeams.scanKind, kind);
    for (const std::string& text :
         std::vector<std::string>{"q", "Zq", "zzzzq", "a\003b", std::string(37, 'x') + "y"}) {
      for (size_t length = text.size(); length <= 255; ++length) {
        for (size_t at : {size_t{0}, (length - text.size()) / 2, length - text.size()}) {
          std::string row(length, '.');
          row.replace(at, text.size(), text);
          SCOPED_TRACE(text + " at " + std::to_string(at) + " of " + std::to_string(length));
          EXPECT_EQ(Matches(row, text, true), ModelMatches(row, text, true));
          EXPECT_EQ(Matches(row, ModelFold(text), false), ModelMatches(row, ModelFold(text), false));
          // One byte short of the text at the end does not match.
          EXPECT_FALSE(Matches(row.substr(0, at + text.size() - 1), text, true));
        }
      }
    }
  }
}

// The bytes of a row's array past its length are read by the scan but never
// count: filled with the text's bytes or with byte 3, they change nothing.
TEST(LineMatchTest, BytesPastTheRowNeverCount) {
  for (ScanKind kind : {ScanKind::Bytes, ScanKind::Sse2}) {
    harness::SeamGuard scan(kernels::KernelTestSeams.scanKind, kind);
    for (const std::string& text : std::vector<std::string>{"q", "zzzzq", std::string(37, 'z') + "q"}) {
      for (uint8_t filler : {uint8_t{'q'}, uint8_t{'z'}, uint8_t{3}}) {
        for (size_t length = 0; length <= 255; ++length) {
          // The text without its last byte ends the row, so a filler q would complete it.
          std::string row(length, '.');
          const size_t kept = std::min(length, text.size() - 1);
          row.replace(length - kept, kept, text.substr(0, kept));
          shell::ShortText held;
          held.bytes.fill(filler);
          held.Assign(row);
          SCOPED_TRACE(text + " in " + std::to_string(length) + " bytes, filler " + std::to_string(filler));
          for (bool exactCase : {false, true}) {
            EXPECT_EQ(search::LineMatches(held, search::PreparePattern(shell::ShortText(text), exactCase)),
                      ModelMatches(row, text, exactCase));
          }
        }
      }
    }
  }
}

TEST(LineMatchTest, TheFoldTakesOnlyAToZAndCodesNeverTakePart) {
  using namespace std::string_literals;
  struct Case {
    std::string row;
    std::string text;
    bool exactCase;
    bool matches;
  } cases[] = {
      {"the Zeta line", "zETA", false, true},
      {"the Zeta line", "zETA", true, false},
      {"at [home]", "{HOME}", false, false},
      {"grave `x", "@X", false, false},
      {"\xC4\xE4", "\xE4\xE4", false, false},
      {"ab\003Pcd", "BC", false, true},
      {"ab\003\000cd"s, "B\003\000C"s, false, true},  // a byte 3 before a byte 0 is no code
      {"end\003", "END", false, true},
      {"end\003", "END\003", false, false},  // a final byte 3 is dropped
      {"", "x", false, false},
  };
  for (ScanKind kind : {ScanKind::Bytes, ScanKind::Sse2}) {
    harness::SeamGuard scan(kernels::KernelTestSeams.scanKind, kind);
    for (const Case& c : cases) {
      EXPECT_EQ(Matches(c.row, c.text, c.exactCase), c.matches) << c.row << " / " << c.text;
      EXPECT_EQ(ModelMatches(c.row, c.text, c.exactCase), c.matches) << c.row << " / " << c.text;
    }
  }
}

}  // namespace
}  // namespace searchtest
