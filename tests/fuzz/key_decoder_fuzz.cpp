// Arbitrary bytes through the keyboard decoder. The input is read as a recipe:
// known keys and bracketed pastes (of any length, a start mark or the start
// of a mark inside, ended by their end mark or by the wait running out)
// mixed with things that are no key (strings a terminal sends back, mouse
// reports, invalid UTF-8) whose insides come from the fuzzer, and points
// where the next bytes come after the decoder's wait. Whether each stretch
// between those comes in one read, byte by byte or in reads of 7, the keys
// out are exactly the known keys and the pastes' characters: nothing from the
// inside of a dropped sequence or a paste ever becomes a key. The raw input is
// decoded too (a byte 0xFE in it is a wait), the same in one read as in
// small ones, and the decoder never holds more than a string's bound.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/terminal/key_decoder.h"

namespace {

struct KnownKey {
  std::string_view bytes;
  std::string_view dos;
};

// Keys complete in themselves, whatever follows them.
constexpr std::array<KnownKey, 12> kKnownKeys = {{
    {"a", "a"},
    {"x", "x"},
    {" ", " "},
    {"\r", "\r"},
    {"\x7f", "\b"},
    {"\x1b[A", std::string_view("\0H", 2)},
    {"\x1bOB", std::string_view("\0P", 2)},
    {"\x1b[6~", std::string_view("\0Q", 2)},
    {"\x1b[1;5C", std::string_view("\0M", 2)},
    {"\x1b[Z", std::string_view("\0\x0f", 2)},
    {"\x1bq", std::string_view("\0\x10", 2)},
    {"\xc3\xa9", "\x82"},
}};

constexpr std::array<std::string_view, 4> kStringStarts = {"\x1b]", "\x1bP", "\x1b_", "\x1b^"};
constexpr size_t kStringBound = 4096;

// Non-ASCII in a paste, and the code page 437 byte each gives ("" for none).
constexpr std::array<KnownKey, 5> kPastedNonAscii = {{
    {"\xc3\xa9", "\x82"},
    {"\xe2\x96\x88", "\xdb"},
    {"\xe2\x82\xac", ""},      // not in the code page
    {"\xf0\x9f\x98\x80", ""},  // an emoji
    {"\xc0\xb8", ""},          // overlong
}};

void Append(std::vector<shell::KeyByte>& keys, std::string_view bytes, bool pasted) {
  for (char byte : bytes) keys.push_back({static_cast<uint8_t>(byte), pasted});
}

// The bytes a terminal sends, each stretch of them coming after the
// decoder's wait for the one before.
using Stretches = std::vector<std::string>;

// One byte of a paste's text: `stream` gets what the terminal sends for it,
// `keys` what it types. An Esc stands for an Esc in the text (which drops),
// a start mark inside (dropped whole) or the start of a mark broken off.
void AppendPasted(uint8_t byte, uint8_t escape, std::string& stream, std::vector<shell::KeyByte>& keys) {
  if (byte == 0x1b) {
    static constexpr std::array<KnownKey, 3> kEscapes = {{
        {"\x1b"
         "A",
         "A"},
        {"\x1b[200~", ""},
        {"\x1b[20x", "[20x"},
    }};
    const KnownKey& pasted = kEscapes[escape % kEscapes.size()];
    stream += pasted.bytes;
    Append(keys, pasted.dos, true);
  } else if (byte >= 0x80) {
    const KnownKey& character = kPastedNonAscii[byte % kPastedNonAscii.size()];
    stream += character.bytes;
    Append(keys, character.dos, true);
  } else {
    stream += static_cast<char>(byte);
    if (byte >= 0x20 && byte != 0x7f) keys.push_back({byte, true});
  }
}

// Reads the recipe: `stretches` get the bytes a terminal would send, `keys`
// the DOS keys they must give.
void BuildStream(const uint8_t* data, size_t size, Stretches& stretches, std::vector<shell::KeyByte>& keys) {
  size_t at = 0;
  auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  stretches.assign(1, std::string());
  while (at < size) {
    std::string& stream = stretches.back();
    uint8_t choice = next();
    const uint8_t variant = choice / 8;
    switch (choice % 8) {
      case 0:
      case 1: {
        const KnownKey& key = kKnownKeys[next() % kKnownKeys.size()];
        stream += key.bytes;
        Append(keys, key.dos, false);
        break;
      }
      case 2: {  // a string, its terminator the only BEL or Esc in it
        stream += kStringStarts[variant % kStringStarts.size()];
        int length = next();
        for (int i = 0; i < length; ++i) {
          uint8_t byte = next();
          stream += static_cast<char>(byte == 7 || byte == 0x1b ? 'r' : byte);
        }
        stream += (variant / 4) % 2 == 0 ? "\x07" : "\x1b\\";
        break;
      }
      case 3:  // an X10 mouse report: three data bytes of any value
        stream += "\x1b[M";
        for (int i = 0; i < 3; ++i) stream += static_cast<char>(next());
        break;
      case 4: {  // an SGR or urxvt mouse report
        stream += variant % 2 == 0 ? "\x1b[<" : "\x1b[1";
        int length = next() % 16;
        for (int i = 0; i < length; ++i) stream += "0123456789;"[next() % 11];
        stream += (variant / 2) % 2 == 0 ? 'M' : 'm';
        break;
      }
      case 5: {  // a paste: control bytes dropped, an Esc inside one too
        stream += "\x1b[200~";
        int length = next();
        for (int i = 0; i < length; ++i) {
          uint8_t byte = next();
          AppendPasted(byte, byte == 0x1b ? next() : 0, stream, keys);
        }
        if (variant % 2 == 1) {
          // A long run of one byte: far past any bound a token could have.
          uint8_t byte = next();
          uint8_t escape = next();
          int run = next() * 64;
          for (int i = 0; i < run; ++i) AppendPasted(byte, escape, stream, keys);
        }
        if ((variant / 2) % 2 == 0) {
          stream += "\x1b[201~";
        } else {
          stretches.emplace_back();  // no end mark: the wait ends the paste
        }
        break;
      }
      case 6: {  // overlong or otherwise invalid UTF-8
        static constexpr std::array<std::string_view, 5> kLeads = {"\xc0", "\xc1", "\xe0", "\xed", "\xf0"};
        std::string_view lead = kLeads[variant % kLeads.size()];
        stream += lead;
        // The second byte is what makes it invalid: too small after E0 and
        // F0, a surrogate after ED; any continuation after C0 and C1.
        uint8_t second = next();
        if (lead == "\xe0") second = static_cast<uint8_t>(0x80 | (second & 0x1f));
        if (lead == "\xed") second = static_cast<uint8_t>(0xa0 | (second & 0x1f));
        if (lead == "\xf0") second = static_cast<uint8_t>(0x80 | (second & 0x0f));
        if (lead == "\xc0" || lead == "\xc1") second = static_cast<uint8_t>(0x80 | (second & 0x3f));
        stream += static_cast<char>(second);
        int rest = lead == "\xf0" ? 2 : lead[0] == '\xc0' || lead[0] == '\xc1' ? 0 : 1;
        for (int i = 0; i < rest; ++i) stream += static_cast<char>(0x80 | (next() & 0x3f));
        break;
      }
      default:  // the next bytes come after the wait
        stretches.emplace_back();
        break;
    }
  }
}

// Decodes each stretch in reads of `step` bytes (0: one read), the wait
// running out after each.
std::vector<shell::KeyByte> DecodeInSteps(const Stretches& stretches, size_t step) {
  shell::KeyDecoder decoder;
  std::vector<shell::KeyByte> keys;
  for (std::string_view stream : stretches) {
    const size_t read = step == 0 ? stream.size() + 1 : step;
    for (size_t at = 0; at < stream.size(); at += read) {
      shell::DecodeKeyBytes(decoder, stream.substr(at, read), keys);
      FUZZ_CHECK(decoder.pending.size() <= kStringBound);
    }
    shell::DecodeKeyTimeout(decoder, keys);
    FUZZ_CHECK(!shell::DecoderWaiting(decoder));
  }
  return keys;
}

// Every 0 is followed by the scan code that completes it, and a pasted
// character is never a control key.
bool WellFormed(const std::vector<shell::KeyByte>& keys) {
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].pasted) {
      if (keys[i].byte < 0x20 || keys[i].byte == 0x7f) return false;
      continue;
    }
    if (keys[i].byte != 0) continue;
    if (i + 1 >= keys.size() || keys[i + 1].pasted) return false;
    ++i;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Stretches stretches;
  std::vector<shell::KeyByte> keys;
  BuildStream(data, size, stretches, keys);
  FUZZ_CHECK(DecodeInSteps(stretches, 0) == keys);
  FUZZ_CHECK(DecodeInSteps(stretches, 1) == keys);
  FUZZ_CHECK(DecodeInSteps(stretches, 7) == keys);

  std::string_view raw(reinterpret_cast<const char*>(data), size);
  const Stretches whole{std::string(raw)};
  std::vector<shell::KeyByte> decoded = DecodeInSteps(whole, 0);
  FUZZ_CHECK(WellFormed(decoded));
  FUZZ_CHECK(decoded == DecodeInSteps(whole, 1));
  FUZZ_CHECK(decoded == DecodeInSteps(whole, 7));
  Stretches waited(1);
  for (char byte : raw) {
    if (static_cast<uint8_t>(byte) == 0xfe) {
      waited.emplace_back();
    } else {
      waited.back() += byte;
    }
  }
  decoded = DecodeInSteps(waited, 0);
  FUZZ_CHECK(WellFormed(decoded));
  FUZZ_CHECK(decoded == DecodeInSteps(waited, 1));
  FUZZ_CHECK(decoded == DecodeInSteps(waited, 7));
  return 0;
}
