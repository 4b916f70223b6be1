// The byte kernels in every kind the processor supports against their
// plain-byte references: the bit counts and the nth set bit, the 64-byte
// masks, the count and the nth of a byte in a block, the page split's window
// masks and the row filter; over random bytes and the edges (no match, every
// byte a match, a match at a window's first or last byte, unaligned starts,
// lengths that are no multiple of a vector).
#include "platform/byte_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "scan_kinds.h"

namespace kernels_test {
namespace {

using harness::SupportedScans;

using kernels::ScanKind;

int KindNumber(ScanKind kind) { return static_cast<int>(kind); }

// `size` bytes from `alphabet` after `offset` bytes of room, so that the
// kernels start off any alignment; `fill` >= 0 makes every byte that one.
std::vector<uint8_t> Block(std::mt19937& random, size_t offset, size_t size,
                           const std::vector<uint8_t>& alphabet, int fill = -1) {
  std::vector<uint8_t> bytes(offset + size + 64);
  for (uint8_t& byte : bytes) {
    byte = fill >= 0 ? static_cast<uint8_t>(fill) : alphabet[random() % alphabet.size()];
  }
  return bytes;
}

TEST(ByteKernelsTest, BitCountsAndTheNthSetBitAsTheBitsSay) {
  std::mt19937_64 random(7);
  std::vector<uint64_t> masks = {0, ~uint64_t{0}, 1, uint64_t{1} << 63, 0x8000000000000001ull};
  for (int trial = 0; trial < 3000; ++trial) {
    uint64_t mask = random();
    for (int thin = static_cast<int>(random() % 4); thin > 0; --thin) mask &= random();  // sparser masks too
    masks.push_back(mask);
  }
  for (uint64_t mask : masks) {
    std::vector<int> places;
    for (int bit = 0; bit < 64; ++bit) {
      if ((mask >> bit) & 1) places.push_back(bit);
    }
    ASSERT_EQ(kernels::CountBits(mask), static_cast<int>(places.size())) << std::hex << mask;
    for (size_t n = 1; n <= places.size(); ++n) {
      ASSERT_EQ(kernels::NthSetBit(mask, static_cast<int>(n)), places[n - 1])
          << std::hex << mask << " n " << n;
    }
  }
}

TEST(ByteKernelsTest, ByteMasksOfEveryKindAsTheBytes) {
  std::mt19937 random(11);
  const std::vector<uint8_t> alphabet = {13, 10, 9, 'a', 'x', 0, 0xFF};
  // The edges with their masks known: none, all, the first and the last byte.
  for (ScanKind kind : SupportedScans()) {
    for (size_t offset = 0; offset < 32; ++offset) {
      std::vector<uint8_t> bytes = Block(random, offset, 64, alphabet, 'a');
      const uint8_t* window = bytes.data() + offset;
      EXPECT_EQ(kernels::ByteMask(window, 13, kind), 0u) << KindNumber(kind);
      EXPECT_EQ(kernels::ByteMask(window, 'a', kind), ~uint64_t{0}) << KindNumber(kind);
      bytes[offset] = 13;
      bytes[offset + 63] = 13;
      EXPECT_EQ(kernels::ByteMask(window, 13, kind), 0x8000000000000001ull) << KindNumber(kind);
      bytes[offset + 64] = 13;  // past the window: never counted
      EXPECT_EQ(kernels::ByteMask(window, 13, kind), 0x8000000000000001ull) << KindNumber(kind);
    }
  }
  for (int trial = 0; trial < 2000; ++trial) {
    const size_t offset = random() % 48;
    std::vector<uint8_t> bytes = Block(random, offset, 64, alphabet);
    const uint8_t* window = bytes.data() + offset;
    const uint8_t byte = alphabet[random() % alphabet.size()];
    const uint64_t reference = kernels::ByteMaskBytes(window, 64, byte);
    for (ScanKind kind : SupportedScans()) {
      ASSERT_EQ(kernels::ByteMask(window, byte, kind), reference)
          << "trial " << trial << " kind " << KindNumber(kind);
    }
    // A shorter window is the longer one's first bytes.
    const int32_t count = static_cast<int32_t>(random() % 65);
    const uint64_t kept = count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
    ASSERT_EQ(kernels::ByteMaskBytes(window, count, byte), reference & kept) << "trial " << trial;
  }
}

TEST(ByteKernelsTest, CountsOfEveryKindAsTheBytes) {
  std::mt19937 random(13);
  const std::vector<uint8_t> alphabet = {13, 10, 'a', 'b'};
  // Sizes about the vector widths and about the spans the byte counters
  // are summed over (255 vectors of 16 and of 32 bytes).
  std::vector<size_t> sizes = {0,  1,  15,   16,   17,   31,   32,   33,   63,
                               64, 65, 4079, 4080, 4081, 8159, 8160, 8161, 20000};
  for (int trial = 0; trial < 300; ++trial) sizes.push_back(random() % 9000);
  for (size_t size : sizes) {
    const size_t offset = random() % 32;
    for (int fill : {-1, 13, int{'a'}}) {
      std::vector<uint8_t> bytes = Block(random, offset, size, alphabet, fill);
      const uint8_t* block = bytes.data() + offset;
      const int64_t length = static_cast<int64_t>(size);
      const int64_t reference = kernels::CountByte(block, length, 13, ScanKind::Bytes);
      if (fill == 13) {
        ASSERT_EQ(reference, length);
      }
      if (fill == 'a') {
        ASSERT_EQ(reference, 0);
      }
      for (ScanKind kind : SupportedScans()) {
        ASSERT_EQ(kernels::CountByte(block, length, 13, kind), reference)
            << "size " << size << " offset " << offset << " kind " << KindNumber(kind);
      }
    }
  }
}

TEST(ByteKernelsTest, TheNthByteOfEveryKindAsTheBytes) {
  std::mt19937 random(17);
  const std::vector<uint8_t> alphabet = {'x', 13, 'a', 'b', 'c'};
  for (int trial = 0; trial < 4000; ++trial) {
    const size_t size = trial % 10 == 0 ? 512 * (1 + random() % 4) + random() % 3 : random() % 1500;
    const size_t offset = random() % 32;
    const int fill = trial % 7 == 0 ? 'x' : -1;
    std::vector<uint8_t> bytes = Block(random, offset, size, alphabet, fill);
    const uint8_t* block = bytes.data() + offset;
    const int32_t wanted = 1 + static_cast<int32_t>(random() % (size / 4 + 3));
    int32_t referenceSeen = -7;
    const int32_t reference =
        kernels::FindNthByte(block, static_cast<int32_t>(size), 'x', wanted, referenceSeen, ScanKind::Bytes);
    if (fill == 'x') {
      ASSERT_EQ(reference, static_cast<size_t>(wanted) <= size ? wanted - 1 : -1);
    }
    for (ScanKind kind : SupportedScans()) {
      int32_t seen = -7;
      ASSERT_EQ(kernels::FindNthByte(block, static_cast<int32_t>(size), 'x', wanted, seen, kind), reference)
          << "trial " << trial << " kind " << KindNumber(kind);
      if (reference < 0) {
        ASSERT_EQ(seen, referenceSeen) << "trial " << trial << " kind " << KindNumber(kind);
      }
    }
  }
}

#if SKIMLORE_X86_SCAN
TEST(ByteKernelsTest, TheWideWindowMasksAsTheBytes) {
  std::mt19937 random(19);
  const std::vector<uint8_t> alphabet = {13, 10, 9, 'q', 'Q', 'x', 'X', ' ', 3};
  kernels::WatchedBytes watch;
  watch.active = true;
  watch.values = {'q', 'x'};
  watch.orMasks = {0x20, 0};
  const kernels::WatchVectors vectors(watch);
  for (int trial = 0; trial < 4000; ++trial) {
    const size_t offset = random() % 48;
    const int fill = trial % 50 == 0 ? 13 : trial % 50 == 1 ? 9 : -1;
    std::vector<uint8_t> bytes = Block(random, offset, 64, alphabet, fill);
    const uint8_t* window = bytes.data() + offset;
    const bool watching = trial % 2 == 0;
    kernels::WindowMasks reference;
    kernels::WindowMasksBytes(window, 64, watching, watch, reference);
    bool tab = false;
    uint64_t one = 0, other = 0;
    const uint64_t lineEnds = kernels::LineEndMaskNotingTab(window, tab, watching, vectors, one, other);
    ASSERT_EQ(lineEnds, reference.lineEnds) << "trial " << trial;
    ASSERT_EQ(tab, reference.tab) << "trial " << trial;
    if (watching) {
      ASSERT_EQ(one, reference.watchedOne) << "trial " << trial;
      ASSERT_EQ(other, reference.watchedOther) << "trial " << trial;
    }
    // The tail of a block: the window's first bytes and nothing past them.
    const int32_t count = static_cast<int32_t>(random() % 64);
    kernels::WindowMasks tail;
    kernels::WindowMasksBytes(window, count, watching, watch, tail);
    const uint64_t kept = (uint64_t{1} << count) - 1;
    ASSERT_EQ(tail.lineEnds, reference.lineEnds & kept) << "trial " << trial;
    ASSERT_EQ(tail.watchedOne, reference.watchedOne & kept) << "trial " << trial;
    ASSERT_EQ(tail.watchedOther, reference.watchedOther & kept) << "trial " << trial;
  }
}

// Rows of every length (the bytes past the row random, as they are in a
// text), texts of 1 byte to longer than half the row, either case: the
// whole finding of the SSE2 filter is the reference's.
TEST(ByteKernelsTest, TheRowFilterAsTheBytes) {
  std::mt19937 random(23);
  const std::vector<uint8_t> alphabet = {'a', 'b', 'A', 'B', 3, 0, ' '};
  for (int trial = 0; trial < 30000; ++trial) {
    kernels::RowBytes row{};
    for (uint8_t& byte : row) byte = alphabet[random() % alphabet.size()];
    const int count = trial % 97 == 0 ? 255 : 1 + static_cast<int>(random() % 255);
    if (trial % 89 == 0) row.fill('a');
    // The filter is asked only of rows at least as long as the text.
    const int length =
        1 + static_cast<int>(random() % static_cast<unsigned>(trial % 5 == 0 ? count : std::min(count, 12)));
    kernels::EndBytes ends;
    auto compareAs = [&](uint8_t& value, uint8_t& orMask) {
      const uint8_t byte = alphabet[random() % 4];
      orMask = random() % 2 == 0 ? 0x20 : 0;
      value = static_cast<uint8_t>(byte | orMask);
    };
    compareAs(ends.firstValue, ends.firstOr);
    compareAs(ends.lastValue, ends.lastOr);
    ends.firstValues.fill(ends.firstValue);
    ends.firstOrs.fill(ends.firstOr);
    ends.lastValues.fill(ends.lastValue);
    ends.lastOrs.fill(ends.lastOr);
    kernels::RowFilter reference{};
    kernels::FilterRowBytes(row, count, length, ends, 3, reference);
    kernels::RowFilter wide{};
    kernels::FilterRowSse2(row, count, length, ends, 3, wide);
    for (int word = 0; word < kernels::kRowMaskWords; ++word) {
      ASSERT_EQ(wide.candidates[word], reference.candidates[word]) << "trial " << trial << " word " << word;
    }
    ASSERT_EQ(wide.anyCandidate, reference.anyCandidate) << "trial " << trial;
    ASSERT_EQ(wide.first, reference.first) << "trial " << trial;
    ASSERT_EQ(wide.last, reference.last) << "trial " << trial;
    ASSERT_EQ(wide.noted, reference.noted) << "trial " << trial;
  }
}
#endif

}  // namespace
}  // namespace kernels_test
