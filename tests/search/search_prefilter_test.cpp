// The walk with the pre-filter against the same walk with the pre-filter
// switched off through its seam (a threshold of -1): over random files and texts, from
// random places, both ways and on 1 to 7 threads with tiny work items, the
// same result, position, LastHitLine, page and status row; and the span test
// of the pre-filter in every kind of scan against the plain byte scan.
#include "search/search_prefilter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "harness.h"
#include "index/line_end_scan.h"
#include "platform/byte_kernels.h"
#include "seam_guard.h"
#include "search_fixture.h"

namespace {

using searchtest::IndexedFile;
using searchtest::Position;

// The seams of one trial, put back after it.
struct PrefilterSeams {
  harness::SeamGuard<int64_t> threshold, chunk, firstChunk, piece;
  harness::SeamGuard<int> threads;
  PrefilterSeams(int64_t newChunk, int64_t newFirst, int64_t newPiece, int newThreads)
      : threshold(search::SearchTestSeams.prefilterThreshold, 0),
        chunk(search::SearchTestSeams.prefilterChunkBytes, newChunk),
        firstChunk(search::SearchTestSeams.prefilterFirstChunkBytes, newFirst),
        piece(search::SearchTestSeams.prefilterPieceBytes, newPiece),
        threads(search::SearchTestSeams.searchThreads, newThreads) {}
};

const char* const kWords[] = {"alpha", "Beta", "gamma", "DELTA", "needle", "Hay", "stack", "q", "zz", "x1"};

// A line of words, blanks and TABs, colour codes in every form (a code, a
// byte 3 before byte 0, a byte 3 that ends the line), now and then longer
// than a row, with an LF inside; the line end CR LF, a bare CR or CR CR.
// TABs and codes come one in `rarity` places: in some files in every
// segment, in others in a few or none.
std::string RandomLine(std::mt19937& random, uint32_t rarity) {
  std::string line;
  const int words = static_cast<int>(random() % 8);
  for (int w = 0; w < words; ++w) {
    if (w > 0) line += random() % (5 * rarity) == 0 ? '\t' : ' ';
    switch (random() % (12 * rarity)) {
      case 0:
        line += std::string("\003") + static_cast<char>('A' + random() % 20);
        break;
      case 1:
        line += std::string("\003\0", 2);
        break;
      case 2:
        line += '\n';
        break;
      default:
        break;
    }
    line += kWords[random() % 10];
  }
  if (random() % 60 == 0) line += std::string(200 + random() % 200, 'y') + "needle";
  if (random() % 400 == 0) line += random() % 8 != 0 ? " quokka" : "\tqu\003Aokka";
  if (random() % (40 * rarity) == 0) line += '\003';
  switch (random() % 10) {
    case 0:
      return line + "\r";
    case 1:
      return line + "\r\r\n";
    default:
      return line + "\r\n";
  }
}

// A text of 1 to 37 bytes: a piece of a line of the file (codes and all) or
// of words, its case flipped here and there; or one that is nowhere.
std::string RandomText(std::mt19937& random, const std::string& bytes, bool flipCase) {
  std::string text;
  if (random() % 4 == 0) {
    const char* const rare[] = {"quokka", "okk", "QUOKKA", "a quokka", "yneedle", "quokka\r"};
    text = rare[random() % 6];
  } else if (random() % 4 == 0) {
    text = kWords[random() % 10];
    if (random() % 2 == 0) text += std::string(" ") + kWords[random() % 10];
  } else if (random() % 5 == 0) {
    text = "zzzzq";
  } else {
    const size_t at = random() % bytes.size();
    text = bytes.substr(at, 1 + random() % 37);
    std::string kept;
    for (char c : text) {
      if (c != '\r') kept += c;
    }
    text = kept;
  }
  for (char& c : text) {
    if (flipCase && random() % 4 == 0 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) c ^= 0x20;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (text.empty()) text = "needle";
  if (text.size() > 37) text.resize(37);
  return text;
}

struct WalkEnd {
  uint8_t result = 0;
  Position at;
  int32_t lastHit = 0;
  std::vector<std::string> rows;
  std::string statusRow;
  std::vector<uint8_t> statusAttributes;
};

WalkEnd EndOf(uint8_t result, const Position& at) {
  WalkEnd end;
  end.result = result;
  end.at = at;
  end.lastHit = search::LastHitLine;
  for (int row = 1; row <= segments::kPageRows; ++row) end.rows.push_back(searchtest::Row(row));
  end.statusRow = harness::Row(25);
  for (int column = 1; column <= 80; ++column) end.statusAttributes.push_back(harness::Attribute(25, column));
  return end;
}

TEST(SearchPrefilter, TheWalkWithThePrefilterEndsAsTheWalkWithoutIt) {
  std::mt19937 random(2222);
  const int64_t steppedBefore = search::SegmentsSteppedOver;
  for (int fileNumber = 0; fileNumber < 36; ++fileNumber) {
    std::string bytes;
    const int lines = 128 * (3 + static_cast<int>(random() % 14)) + static_cast<int>(random() % 3) * 50;
    const uint32_t rarity = fileNumber % 3 == 0 ? 1 : fileNumber % 3 == 1 ? 200 : 1000000;
    for (int n = 0; n < lines; ++n) bytes += RandomLine(random, rarity);
    IndexedFile file(bytes);
    for (int trial = 0; trial < 40; ++trial) {
      const uint8_t caseFlag = random() % 2 == 0 ? 1 : 0;
      const std::string text = RandomText(random, bytes, caseFlag == 0);
      const int8_t direction = random() % 2 == 0 ? 1 : -1;
      const int32_t start = 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(file.lineCount + 1));
      const int32_t lastHit = random() % 3 == 0 ? start : static_cast<int32_t>(random() % 100);
      const int threads = 1 + static_cast<int>(random() % 7);
      const int64_t chunk = 16 + static_cast<int64_t>(random() % 6000);
      const int64_t piece = random() % 2 == 0 ? 1 : 1 + static_cast<int64_t>(random() % 700);
      const std::string where = "file " + std::to_string(fileNumber) + " trial " + std::to_string(trial) +
                                ": \"" + text + "\" case " + std::to_string(caseFlag) + " direction " +
                                std::to_string(direction) + " from " + std::to_string(start) + " on " +
                                std::to_string(threads) + " threads";

      shell::ResetScreen();
      Position at = file.At(start);
      search::LastHitLine = lastHit;
      WalkEnd want;
      {
        harness::SeamGuard off(search::SearchTestSeams.prefilterThreshold, int64_t{-1});
        const int64_t steppedOver = search::SegmentsSteppedOver;
        want = EndOf(file.Search(at, text, caseFlag, direction), at);
        ASSERT_EQ(search::SegmentsSteppedOver, steppedOver) << where << ": the walk without it stepped over";
      }

      shell::ResetScreen();
      at = file.At(start);
      search::LastHitLine = lastHit;
      PrefilterSeams seams(chunk, chunk / 4, piece, threads);
      const WalkEnd got = EndOf(file.Search(at, text, caseFlag, direction), at);
      ASSERT_EQ(got.result, want.result) << where;
      ASSERT_EQ(got.at.topLine, want.at.topLine) << where;
      ASSERT_EQ(got.at.segment, want.at.segment) << where;
      ASSERT_EQ(got.at.lineInSegment, want.at.lineInSegment) << where;
      ASSERT_EQ(got.lastHit, want.lastHit) << where;
      ASSERT_EQ(got.rows, want.rows) << where;
      ASSERT_EQ(got.statusRow, want.statusRow) << where;
      ASSERT_EQ(got.statusAttributes, want.statusAttributes) << where;
      ASSERT_FALSE(segments::ViewedFile.descriptor >= 0) << where << ": the file was left open";
    }
  }
  // The trials stepped over segments, or they would show nothing. How many
  // depends on how far the workers got before the walk came (about 200-300
  // of these trials on a quiet machine, fewer on a busy one).
  EXPECT_GT(search::SegmentsSteppedOver - steppedBefore, 50);
}

// Space, and Alt+D, read in a stretch the walk steps over: the walk stops on
// the first line of the segment it stands in, with that segment's page, as
// Cancelled; any other key there is swallowed.
TEST(SearchPrefilter, ACancelInASteppedOverStretchStopsOnTheSegmentItStandsIn) {
  IndexedFile file(harness::NumberedLinesWith(40 * 128, {}));
  PrefilterSeams seams(2000, 500, 1000, 1);
  struct Case {
    std::vector<shell::ScriptKey> keys;
    int8_t direction;
    int32_t start;
    int32_t segment;  // where the walk stops
  };
  // 128 key tests each for the segments walked before the pre-filter
  // starts (the first two), then one for each segment stepped over.
  const Case cases[] = {
      {{harness::DuringWork(harness::Char(' '), 256 + 5)}, 1, 1, 6},
      {{harness::DuringWork(harness::Char('x'), 256 + 3), harness::DuringWork(harness::Char(' '), 4)},
       1,
       1,
       8},
      {{harness::DuringWork(harness::Extended(harness::kAltD), 256 + 5)}, 1, 1, 7},
      {{harness::DuringWork(harness::Char(' '), 128 * 2 + 5)}, -1, 40 * 128, 33},
  };
  for (const Case& c : cases) {
    shell::KeyScript.assign(c.keys.begin(), c.keys.end());
    search::LastHitLine = 0;
    Position at = file.At(c.start);
    ASSERT_EQ(file.Search(at, "needle", 0, c.direction), search::kCancelled) << c.segment;
    EXPECT_EQ(at.segment, c.segment);
    EXPECT_EQ(at.lineInSegment, c.direction == 1 ? 1 : 128);
    EXPECT_EQ(at.topLine, 128 * c.segment + at.lineInSegment);
    EXPECT_EQ(search::LastHitLine, at.topLine);
    EXPECT_EQ(searchtest::Row(1), "Line " + std::to_string(128 * c.segment + 1));
    EXPECT_TRUE(shell::KeyScript.empty());
  }
}

// A file that grew since it was indexed: once the walk has indexed it on to
// its new end, the new segments are pre-filtered too, and the hit past the
// old end is where the walk without the pre-filter finds it.
TEST(SearchPrefilter, AGrownFileIsIndexedOnThenPreFilteredInItsNewSegments) {
  for (int threads : {1, 4}) {
    // Indexed at segments 0 to 3: the pre-filter starts in the old part,
    // and is let go for the extension.
    IndexedFile file(harness::NumberedLinesWith(3 * 128 + 2, {}));
    ASSERT_EQ(segments::SegmentIndex.NodeCount, 3);
    harness::WriteFile(file.path, harness::NumberedLinesWith(60 * 128, {{50 * 128 + 7, "a needle"}}));
    PrefilterSeams seams(2000, 500, 1000, threads);
    const int64_t steppedBefore = search::SegmentsSteppedOver;
    Position at = file.At(1);
    ASSERT_EQ(file.Search(at, "needle", 0, 1), search::kFound) << threads << " threads";
    EXPECT_EQ(at.topLine, 50 * 128 + 7);
    EXPECT_EQ(file.lineCount, 60 * 128);
    // Segments 4 to 49 lie past the old end: most are stepped over.
    EXPECT_GT(search::SegmentsSteppedOver - steppedBefore, 30) << threads << " threads";
  }
}

// A file cut after it was indexed: the segments whose bytes can still be
// read are cleared, those past the cut are left to the walk (a short read
// clears nothing); on one thread and on several.
TEST(SearchPrefilter, SegmentsPastWhereTheFileWasCutAreLeftToTheWalk) {
  for (int threads : {1, 5}) {
    IndexedFile file(harness::NumberedLinesWith(40 * 128, {}));
    PrefilterSeams seams(3000, 3000, 1000, threads);
    shell::DosFile open;
    shell::OpenForReading(open, file.path);
    const int64_t cut = segments::FindSegmentNode(20).Offset + 100;
    ASSERT_EQ(::truncate(file.path.c_str(), cut), 0);
    const search::SearchPattern pattern = search::PreparePattern(shell::ShortText("zzzzq"), false);
    ASSERT_TRUE(search::StartPrefilter(open, pattern, 2, 38, true));
    std::vector<bool> cleared;
    for (int32_t segment = 0; segment <= 40; ++segment) cleared.push_back(search::SegmentCleared(segment));
    // A worker may still be at segments 2 and 10: they are asked again
    // (with a hang guard) until it is done.
    for (size_t segment : {size_t{2}, size_t{10}}) {
      for (int look = 0; look < 20000 && !cleared[segment]; ++look) {
        ::usleep(100);
        cleared[segment] = search::SegmentCleared(static_cast<int32_t>(segment));
      }
    }
    search::StopPrefilter();
    shell::CloseFile(open);
    for (int32_t segment = 0; segment <= 40; ++segment) {
      // Segments are decided by whole work items: those that reach the cut
      // are left whole.
      const bool readable =
          segment >= 2 && segment <= 38 && segments::FindSegmentNode(segment + 1).Offset <= cut;
      if (!readable) {
        EXPECT_FALSE(cleared[static_cast<size_t>(segment)]) << "segment " << segment << " on " << threads;
      }
    }
    EXPECT_TRUE(cleared[2]);
    EXPECT_TRUE(cleared[10]);
  }
}

// The span scan in each kind the processor has, against the plain byte
// scan and against a search of the bytes as they stand: codes, TABs and
// watched bytes near either end, texts longer than the span, both cases.
TEST(SearchPrefilter, EverySpanScanFindsWhatTheByteScanFinds) {
  std::mt19937 random(77);
  const char alphabet[] = {'a', 'b', 'A', 'B', 'q', 'Q', ' ', '\t', '\003', '\r', '\n', 'z', '\001', '\013'};
  for (int trial = 0; trial < 20000; ++trial) {
    // Up to some 10 steps of the widest scan, and spans shorter than one.
    std::vector<uint8_t> data(random() % (trial % 4 == 0 ? 700 : 300));
    for (uint8_t& byte : data) byte = static_cast<uint8_t>(alphabet[random() % (trial % 3 == 0 ? 6 : 14)]);
    std::string text;
    for (auto n = 1 + random() % 6; n > 0; --n) text += alphabet[random() % 6];
    const bool exact = random() % 2 == 0;
    const search::SearchPattern pattern = search::PreparePattern(shell::ShortText(text), exact);
    bool watchActive = false;
    kernels::SpanTarget target = search::SpanTargetOf(pattern, watchActive);
    target.watchedValues = {static_cast<uint8_t>('q' | 0x20), 'B'};
    target.watchedOrs = {0x20, 0};
    // What a plain search of the bytes says.
    bool occurs = false;
    for (size_t at = 0; at + text.size() <= data.size() && !occurs; ++at) {
      bool same = true;
      for (size_t k = 0; k < text.size() && same; ++k) {
        uint8_t byte = data[at + k];
        uint8_t want = static_cast<uint8_t>(text[k]);
        if (!exact && byte >= 'a' && byte <= 'z') byte = static_cast<uint8_t>(byte - 32);
        if (!exact && want >= 'a' && want <= 'z') want = static_cast<uint8_t>(want - 32);
        same = byte == want;
      }
      occurs = same;
    }
    kernels::SpanFinding bytes;
    kernels::ScanSpan(data.data(), static_cast<int64_t>(data.size()), target, kernels::ScanKind::Bytes,
                      bytes);
    ASSERT_EQ(bytes.occurs, occurs) << "trial " << trial;
    if (!occurs) {
      bool special = false, one = false, other = false;
      for (uint8_t byte : data) {
        special = special || byte == 1 || byte == 3 || byte == 9 || byte == 11;
        one = one || (byte | 0x20) == ('q' | 0x20);
        other = other || byte == 'B';
      }
      ASSERT_EQ(bytes.special, special) << "trial " << trial;
      if (special) {
        ASSERT_EQ(bytes.watched[0], one) << "trial " << trial;
        ASSERT_EQ(bytes.watched[1], other) << "trial " << trial;
      }
    }
    for (kernels::ScanKind kind : {kernels::ScanKind::Sse2, kernels::ScanKind::Avx2}) {
      if (!kernels::ScanKindSupported(kind)) continue;
      kernels::SpanFinding wide;
      kernels::ScanSpan(data.data(), static_cast<int64_t>(data.size()), target, kind, wide);
      ASSERT_EQ(wide.occurs, bytes.occurs) << "trial " << trial << " kind " << static_cast<int>(kind);
      if (occurs) continue;  // the scan may stop at the text
      ASSERT_EQ(wide.special, bytes.special) << "trial " << trial << " kind " << static_cast<int>(kind);
      if (wide.special) {
        ASSERT_EQ(wide.watched, bytes.watched) << "trial " << trial << " kind " << static_cast<int>(kind);
      }
    }
  }
}

}  // namespace
