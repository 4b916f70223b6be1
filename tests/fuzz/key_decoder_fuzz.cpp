// Arbitrary bytes through the keyboard decoder. The input is read as a recipe:
// known keys and bracketed pastes mixed with things that are no key (strings
// a terminal sends back, mouse reports, invalid UTF-8) whose insides come from
// the fuzzer. Whether the stream comes in one read or byte by byte, the keys
// out are exactly the known keys and the pastes' characters: nothing from the
// inside of a dropped sequence ever becomes one. The raw input is decoded too,
// the same in one read as byte by byte, and the decoder never holds more than
// a string's bound.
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

// Reads the recipe: `stream` gets the bytes a terminal would send, `keys` the
// DOS keys they must give.
void BuildStream(const uint8_t* data, size_t size, std::string& stream, std::vector<shell::KeyByte>& keys) {
  size_t at = 0;
  auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  while (at < size) {
    uint8_t choice = next();
    switch (choice % 7) {
      case 0:
      case 1: {
        const KnownKey& key = kKnownKeys[next() % kKnownKeys.size()];
        stream += key.bytes;
        Append(keys, key.dos, false);
        break;
      }
      case 2: {  // a string, its terminator the only BEL or Esc in it
        stream += kStringStarts[(choice / 7) % kStringStarts.size()];
        int length = next();
        for (int i = 0; i < length; ++i) {
          uint8_t byte = next();
          stream += static_cast<char>(byte == 7 || byte == 0x1b ? 'r' : byte);
        }
        stream += (choice / 28) % 2 == 0 ? "\x07" : "\x1b\\";
        break;
      }
      case 3:  // an X10 mouse report: three data bytes of any value
        stream += "\x1b[M";
        for (int i = 0; i < 3; ++i) stream += static_cast<char>(next());
        break;
      case 4: {  // an SGR or urxvt mouse report
        stream += (choice / 7) % 2 == 0 ? "\x1b[<" : "\x1b[1";
        int length = next() % 16;
        for (int i = 0; i < length; ++i) stream += "0123456789;"[next() % 11];
        stream += (choice / 14) % 2 == 0 ? 'M' : 'm';
        break;
      }
      case 5: {  // a paste: control bytes dropped, an Esc inside one too
        stream += "\x1b[200~";
        int length = next();
        for (int i = 0; i < length; ++i) {
          uint8_t byte = next();
          if (byte == 0x1b) {
            stream +=
                "\x1b"
                "A";
            Append(keys, "A", true);
          } else if (byte >= 0x80) {
            const KnownKey& character = kPastedNonAscii[byte % kPastedNonAscii.size()];
            stream += character.bytes;
            Append(keys, character.dos, true);
          } else {
            stream += static_cast<char>(byte);
            if (byte >= 0x20 && byte != 0x7f) keys.push_back({byte, true});
          }
        }
        stream += "\x1b[201~";
        break;
      }
      default: {  // overlong or otherwise invalid UTF-8
        static constexpr std::array<std::string_view, 5> kLeads = {"\xc0", "\xc1", "\xe0", "\xed", "\xf0"};
        std::string_view lead = kLeads[(choice / 7) % kLeads.size()];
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
    }
  }
}

// Decodes `stream` in reads of `step` bytes (0: one read), then the Esc wait.
std::vector<shell::KeyByte> DecodeInSteps(std::string_view stream, size_t step) {
  shell::KeyDecoder decoder;
  std::vector<shell::KeyByte> keys;
  if (step == 0) step = stream.size() + 1;
  for (size_t at = 0; at < stream.size(); at += step) {
    shell::DecodeKeyBytes(decoder, stream.substr(at, step), keys);
    FUZZ_CHECK(decoder.pending.size() <= kStringBound);
  }
  shell::DecodeKeyTimeout(decoder, keys);
  FUZZ_CHECK(!shell::DecoderWaiting(decoder));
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
  std::string stream;
  std::vector<shell::KeyByte> keys;
  BuildStream(data, size, stream, keys);
  FUZZ_CHECK(DecodeInSteps(stream, 0) == keys);
  FUZZ_CHECK(DecodeInSteps(stream, 1) == keys);
  FUZZ_CHECK(DecodeInSteps(stream, 7) == keys);

  std::string_view raw(reinterpret_cast<const char*>(data), size);
  std::vector<shell::KeyByte> whole = DecodeInSteps(raw, 0);
  FUZZ_CHECK(WellFormed(whole));
  FUZZ_CHECK(whole == DecodeInSteps(raw, 1));
  FUZZ_CHECK(whole == DecodeInSteps(raw, 7));
  return 0;
}
