// The keyboard decoder: the sequences of xterm (both cursor-key modes), the
// Linux console, rxvt and their relatives, Alt with a letter, UTF-8 input
// mapped to code page 437, bracketed paste as a state of the reader (from the
// start mark to the end mark every byte is pasted text), and the Esc wait.
// What is no key (mouse reports, the strings a terminal sends back, invalid
// UTF-8) vanishes whole. However the reads split the bytes, they give the
// same keys.
#include "platform/terminal/key_decoder.h"

#include <array>
#include <string>

#include "platform/terminal/cp437.h"

namespace shell {
namespace {

// A sequence longer than this is no key, whether it comes in one read or in
// many: it is dropped whole, up to its final byte.
constexpr size_t kLongestSequence = 64;
// A string (OSC, DCS, APC, PM) that has not ended by this length ends here,
// so that one left open cannot swallow the keys typed after it.
constexpr size_t kLongestString = 4096;

// Bracketed paste: the terminal sends a paste between these.
constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

// What one step of the decoder found.
struct Parsed {
  size_t consumed = 0;  // 0: the bytes are an incomplete key
  std::string key;      // empty: nothing to deliver
  bool pasted = false;  // `key` is the text of a paste
  bool isBreak = false;
  bool startsPaste = false;  // the bytes were a paste's start mark
  bool endsPaste = false;    // or, in a paste, its end mark
};

std::string Extended(uint8_t scanCode) { return std::string{'\0', static_cast<char>(scanCode)}; }

// The bytes so far are the start of something longer: wait for the rest, or,
// when the Esc wait has run out, drop them whole.
Parsed Incomplete(std::string_view bytes, bool waitOver) {
  Parsed parsed;
  if (waitOver) parsed.consumed = bytes.size();
  return parsed;
}

bool IsLetter(uint8_t byte) { return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'); }

// The first parameter of a sequence (the number before any ";"), or
// `absent` when it has none; -1 when the parameters are not plain numbers
// (a private prefix such as "?" marks a reply to a query, not a key).
int FirstParameter(std::string_view parameters, int absent) {
  if (parameters.empty() || parameters[0] == ';') return absent;
  int value = 0;
  for (char c : parameters) {
    if (c == ';') break;
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
    if (value > 9999) return -1;
  }
  return value;
}

bool PlainParameters(std::string_view parameters) {
  for (char c : parameters) {
    if ((c < '0' || c > '9') && c != ';') return false;
  }
  return true;
}

// The key sequences terminals send, in one table (xterm in both cursor-key
// modes, the Linux console, rxvt). A key is a character byte, or kExtended
// plus the scan code of an extended key.
constexpr uint16_t kExtended = 256;
constexpr uint16_t Scan(uint8_t scanCode) { return kExtended + scanCode; }
constexpr uint16_t FunctionKey(int n) { return Scan(static_cast<uint8_t>(kScanF1 + n - 1)); }

struct KeySequence {
  std::string_view bytes;
  uint16_t key;
  // Whether modifier parameters ("1;5" before a letter, ";5" after a number)
  // may stand in it; they are read and ignored: Shift+Up is Up.
  bool takesModifiers = true;
};

constexpr auto kKeySequences = std::to_array<KeySequence>({
    // xterm's normal cursor mode, its modified F1 to F4, and rxvt's Shift with a cursor key.
    {"\x1b[A", Scan(kScanUp)},
    {"\x1b[B", Scan(kScanDown)},
    {"\x1b[C", Scan(kScanRight)},
    {"\x1b[D", Scan(kScanLeft)},
    {"\x1b[H", Scan(kScanHome)},
    {"\x1b[F", Scan(kScanEnd)},
    {"\x1b[P", FunctionKey(1)},
    {"\x1b[Q", FunctionKey(2)},
    {"\x1b[R", FunctionKey(3)},
    {"\x1b[S", FunctionKey(4)},
    {"\x1b[a", Scan(kScanUp)},
    {"\x1b[b", Scan(kScanDown)},
    {"\x1b[c", Scan(kScanRight)},
    {"\x1b[d", Scan(kScanLeft)},
    {"\x1b[Z", Scan(kScanShiftTab), false},
    // Application cursor mode, F1 to F4, and rxvt's Ctrl with a cursor key.
    {"\x1bOA", Scan(kScanUp)},
    {"\x1bOB", Scan(kScanDown)},
    {"\x1bOC", Scan(kScanRight)},
    {"\x1bOD", Scan(kScanLeft)},
    {"\x1bOH", Scan(kScanHome)},
    {"\x1bOF", Scan(kScanEnd)},
    {"\x1bOP", FunctionKey(1)},
    {"\x1bOQ", FunctionKey(2)},
    {"\x1bOR", FunctionKey(3)},
    {"\x1bOS", FunctionKey(4)},
    {"\x1bOa", Scan(kScanUp)},
    {"\x1bOb", Scan(kScanDown)},
    {"\x1bOc", Scan(kScanRight)},
    {"\x1bOd", Scan(kScanLeft)},
    // The numeric keypad in application mode.
    {"\x1bOM", '\r'},
    {"\x1bOX", '='},
    {"\x1bOj", '*'},
    {"\x1bOk", '+'},
    {"\x1bOl", ','},
    {"\x1bOm", '-'},
    {"\x1bOn", '.'},
    {"\x1bOo", '/'},
    {"\x1bOp", '0'},
    {"\x1bOq", '1'},
    {"\x1bOr", '2'},
    {"\x1bOs", '3'},
    {"\x1bOt", '4'},
    {"\x1bOu", '5'},
    {"\x1bOv", '6'},
    {"\x1bOw", '7'},
    {"\x1bOx", '8'},
    {"\x1bOy", '9'},
    // The editing keys and F1 to F12 as a number before "~" (xterm, the Linux
    // console, rxvt; rxvt ends modified keys with $, ^ or @ instead).
    {"\x1b[1~", Scan(kScanHome)},
    {"\x1b[2~", Scan(kScanInsert)},
    {"\x1b[3~", Scan(kScanDelete)},
    {"\x1b[4~", Scan(kScanEnd)},
    {"\x1b[5~", Scan(kScanPageUp)},
    {"\x1b[6~", Scan(kScanPageDown)},
    {"\x1b[7~", Scan(kScanHome)},
    {"\x1b[8~", Scan(kScanEnd)},
    {"\x1b[11~", FunctionKey(1)},
    {"\x1b[12~", FunctionKey(2)},
    {"\x1b[13~", FunctionKey(3)},
    {"\x1b[14~", FunctionKey(4)},
    {"\x1b[15~", FunctionKey(5)},
    {"\x1b[17~", FunctionKey(6)},
    {"\x1b[18~", FunctionKey(7)},
    {"\x1b[19~", FunctionKey(8)},
    {"\x1b[20~", FunctionKey(9)},
    {"\x1b[21~", FunctionKey(10)},
    {"\x1b[23~", Scan(kScanF11)},
    {"\x1b[24~", Scan(kScanF12)},
    // The Linux console's F1 to F5.
    {"\x1b[[A", FunctionKey(1), false},
    {"\x1b[[B", FunctionKey(2), false},
    {"\x1b[[C", FunctionKey(3), false},
    {"\x1b[[D", FunctionKey(4), false},
    {"\x1b[[E", FunctionKey(5), false},
});

std::string KeyBytes(uint16_t key) {
  if (key < kExtended) return std::string(1, static_cast<char>(key));
  return Extended(static_cast<uint8_t>(key - kExtended));
}

std::string LookUp(std::string_view bytes, bool modified) {
  for (const KeySequence& entry : kKeySequences) {
    if (entry.bytes != bytes) continue;
    if (modified && !entry.takesModifiers) return {};
    return KeyBytes(entry.key);
  }
  return {};
}

bool IsNumberedFinal(uint8_t finalByte) {
  return finalByte == '~' || finalByte == '$' || finalByte == '^' || finalByte == '@';
}

// ESC [ or ESC O, parameters, final byte: the key of the table entry it
// stands for once its modifiers are set aside.
std::string SequenceKey(uint8_t introducer, std::string_view parameters, uint8_t finalByte) {
  if (!PlainParameters(parameters)) return {};
  std::string unmodified{'\x1b', static_cast<char>(introducer)};
  if (introducer == '[' && IsNumberedFinal(finalByte)) {
    const int number = FirstParameter(parameters, -1);
    if (number < 0) return {};
    unmodified += std::to_string(number);
    finalByte = '~';
  } else if (introducer == '[' && FirstParameter(parameters, 1) != 1) {
    // Only "1" leads modifiers: a cursor-position reply also ends in R, with
    // its row first.
    return {};
  }
  unmodified += static_cast<char>(finalByte);
  return LookUp(unmodified, !parameters.empty());
}

bool IsFinalByte(uint8_t byte) { return (byte >= 0x40 && byte <= 0x7E) || byte == '$'; }
bool IsParameterByte(uint8_t byte) { return byte >= 0x20 && byte <= 0x3F; }

// A sequence after ESC [ or ESC O, starting at `start` (the first byte after
// the introducer). Incomplete while no final byte has come.
Parsed ParseSequence(std::string_view bytes, size_t start, bool csi, bool waitOver) {
  Parsed parsed;
  size_t i = start;
  while (i < bytes.size() && IsParameterByte(static_cast<uint8_t>(bytes[i])) &&
         !(IsFinalByte(static_cast<uint8_t>(bytes[i])))) {
    ++i;
  }
  if (i >= bytes.size()) return Incomplete(bytes, waitOver);
  uint8_t last = static_cast<uint8_t>(bytes[i]);
  if (!IsFinalByte(last)) {
    // A control or non-ASCII byte broke the sequence: drop what came before;
    // the byte itself is read again as a key of its own.
    parsed.consumed = i;
    return parsed;
  }
  parsed.consumed = i + 1;
  // Too long for a key: dropped, as it is when it comes byte by byte.
  if (parsed.consumed > kLongestSequence) return parsed;
  std::string_view parameters = bytes.substr(start, i - start);
  parsed.key = SequenceKey(csi ? '[' : 'O', parameters, last);
  return parsed;
}

// A UTF-8 character: its code page 437 byte, or nothing.
Parsed ParseUtf8(std::string_view bytes, bool waitOver) {
  Parsed parsed;
  uint8_t lead = static_cast<uint8_t>(bytes[0]);
  size_t length = 0;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    parsed.consumed = 1;  // a stray continuation byte or an invalid lead
    return parsed;
  }
  for (size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return Incomplete(bytes, waitOver);
    uint8_t next = static_cast<uint8_t>(bytes[i]);
    if ((next & 0xC0) != 0x80) {
      parsed.consumed = i;  // broken: drop the part, read the byte again
      return parsed;
    }
    value = (value << 6) | (next & 0x3F);
  }
  parsed.consumed = length;
  // An overlong form (E0 81 B8 for "x"), a surrogate or a value past U+10FFFF
  // is no character at all.
  static constexpr std::array<char32_t, 5> kLeast = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kLeast[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return parsed;
  int byte = Cp437ByteOf(value);
  if (byte >= 0) parsed.key = std::string(1, static_cast<char>(byte));
  return parsed;
}

// Esc ] (OSC), Esc P (DCS), Esc _ (APC) and Esc ^ (PM) begin a string.
bool StartsString(uint8_t second) { return second == ']' || second == 'P' || second == '_' || second == '^'; }

bool IsString(std::string_view bytes) {
  return bytes.size() >= 2 && bytes[0] == 0x1B && StartsString(static_cast<uint8_t>(bytes[1]));
}

// A string is dropped whole: up to BEL or Esc \, up to an Esc that begins a
// key of its own, or up to the bound.
Parsed ParseString(std::string_view bytes, bool waitOver) {
  Parsed parsed;
  size_t limit = bytes.size() < kLongestString ? bytes.size() : kLongestString;
  for (size_t i = 2; i < limit; ++i) {
    uint8_t byte = static_cast<uint8_t>(bytes[i]);
    if (byte == 7) {
      parsed.consumed = i + 1;
      return parsed;
    }
    if (byte == 0x1B) {
      if (i + 1 >= bytes.size()) return Incomplete(bytes, waitOver);
      parsed.consumed = bytes[i + 1] == '\\' ? i + 2 : i;
      return parsed;
    }
  }
  if (bytes.size() >= kLongestString || waitOver) parsed.consumed = limit;
  return parsed;
}

bool IsPaste(std::string_view bytes) { return bytes.starts_with(kPasteStart); }

// In a paste: one byte of its text (printable ASCII, or a UTF-8 character
// as code page 437 where the code page has it), or a mark. Every control
// byte is dropped (Esc, CR, Tab, Backspace, the byte 3 included): a key's
// sequence in a paste is text less its Esc. A start mark inside is dropped
// too; the end mark ends the paste. A mark split between reads is waited for.
Parsed ParsePasted(std::string_view bytes, bool waitOver) {
  Parsed parsed;
  parsed.pasted = true;
  const uint8_t first = static_cast<uint8_t>(bytes[0]);
  if (first == 0x1B) {
    static_assert(kPasteStart.size() == kPasteEnd.size());
    if (bytes.starts_with(kPasteEnd) || bytes.starts_with(kPasteStart)) {
      parsed.consumed = kPasteEnd.size();
      parsed.endsPaste = bytes.starts_with(kPasteEnd);
      return parsed;
    }
    if (bytes.size() < kPasteEnd.size() && (kPasteEnd.starts_with(bytes) || kPasteStart.starts_with(bytes)))
      return Incomplete(bytes, waitOver);
    parsed.consumed = 1;
    return parsed;
  }
  if (first >= 0x80) {
    parsed = ParseUtf8(bytes, waitOver);
    parsed.pasted = true;
    return parsed;
  }
  parsed.consumed = 1;
  if (first >= 0x20 && first != 0x7F) parsed.key = std::string(1, static_cast<char>(first));
  return parsed;
}

// What follows an Esc.
Parsed ParseEscape(std::string_view bytes, bool waitOver) {
  Parsed parsed;
  if (bytes.size() < 2) {
    if (!waitOver) return parsed;
    parsed.consumed = 1;
    parsed.key = "\x1b";
    return parsed;
  }
  uint8_t second = static_cast<uint8_t>(bytes[1]);
  if (second == '[') {
    if (bytes.size() >= 3 && bytes[2] == '[') {
      // The Linux console's F1 to F5: ESC [ [ A to E.
      if (bytes.size() < 4) return Incomplete(bytes, waitOver);
      parsed.key = LookUp(bytes.substr(0, 4), false);
      parsed.consumed = 4;
      return parsed;
    }
    if (bytes.size() >= 3 && bytes[2] == 'M') {
      // An X10 mouse report: three data bytes of any value (button, column,
      // row), none of them a key.
      if (bytes.size() < 6) return Incomplete(bytes, waitOver);
      parsed.consumed = 6;
      return parsed;
    }
    if (IsPaste(bytes)) {
      parsed.consumed = kPasteStart.size();
      parsed.startsPaste = true;
      return parsed;
    }
    return ParseSequence(bytes, 2, true, waitOver);
  }
  if (second == 'O') {
    if (bytes.size() == 2) {
      if (!waitOver) return parsed;
      parsed.consumed = 2;  // nothing followed in time: Alt+O
      parsed.key = Extended(AltLetterScanCode('O'));
      return parsed;
    }
    uint8_t third = static_cast<uint8_t>(bytes[2]);
    if (!IsParameterByte(third) && !IsFinalByte(third)) {
      parsed.consumed = 2;  // Alt+O, then a key of its own
      parsed.key = Extended(AltLetterScanCode('O'));
      return parsed;
    }
    return ParseSequence(bytes, 2, false, waitOver);
  }
  if (second == 0x1B) {
    // Esc Esc: Alt with a sequence (rxvt's Alt+Up is ESC ESC [ A), or Esc
    // pressed twice in a burst, which is one Esc.
    if (bytes.size() == 2) {
      if (!waitOver) return parsed;
      parsed.consumed = 2;
      parsed.key = "\x1b";
      return parsed;
    }
    if ((bytes[2] == '[' || bytes[2] == 'O') && !IsPaste(bytes.substr(1))) {
      Parsed inner = ParseEscape(bytes.substr(1), waitOver);
      if (inner.consumed == 0) return parsed;
      inner.consumed += 1;
      return inner;
    }
    parsed.consumed = 1;
    parsed.key = "\x1b";
    return parsed;
  }
  if (StartsString(second)) {
    // Only bytes that follow within the Esc wait make a string; Esc P alone
    // is Alt+P.
    if (bytes.size() > 2) return ParseString(bytes, waitOver);
    if (!waitOver) return parsed;
    parsed.consumed = 2;
    if (IsLetter(second)) parsed.key = Extended(AltLetterScanCode(second));
    return parsed;
  }
  if (IsLetter(second)) {
    parsed.consumed = 2;
    parsed.key = Extended(AltLetterScanCode(second));
    return parsed;
  }
  if (second >= 0x80) {
    parsed.consumed = 1;  // Alt with a non-ASCII character: the character alone
    return parsed;
  }
  parsed.consumed = 2;  // Alt with a digit, a sign or a control key: no DOS key here
  return parsed;
}

Parsed ParseOne(std::string_view bytes, bool waitOver) {
  uint8_t first = static_cast<uint8_t>(bytes[0]);
  Parsed parsed;
  if (first == 0x1B) return ParseEscape(bytes, waitOver);
  if (first >= 0x80) return ParseUtf8(bytes, waitOver);
  parsed.consumed = 1;
  if (first == 3) {
    parsed.isBreak = true;
  } else if (first == 127) {
    parsed.key = "\b";
  } else if (first != 0) {
    parsed.key = std::string(1, static_cast<char>(first));
  }
  return parsed;
}

// Skips the rest of an overlong sequence; gives the bytes it used.
size_t SkipSequence(KeyDecoder& decoder, std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    uint8_t byte = static_cast<uint8_t>(bytes[i]);
    if (IsParameterByte(byte) && !IsFinalByte(byte)) {
      ++i;
      continue;
    }
    decoder.skippingSequence = false;
    return IsFinalByte(byte) ? i + 1 : i;
  }
  return i;
}

bool Decode(KeyDecoder& decoder, std::vector<KeyByte>& keys, bool waitOver) {
  bool sawBreak = false;
  std::string_view rest = decoder.pending;
  if (decoder.skippingSequence) rest.remove_prefix(SkipSequence(decoder, rest));
  while (!rest.empty()) {
    Parsed parsed = decoder.pasting ? ParsePasted(rest, waitOver) : ParseOne(rest, waitOver);
    if (parsed.consumed == 0) {
      if (decoder.pasting || rest.size() <= kLongestSequence || IsString(rest)) break;
      // No key is this long: drop it and skip to where the sequence ends.
      decoder.skippingSequence = true;
      decoder.discardPending = false;
      rest = {};
      break;
    }
    rest.remove_prefix(parsed.consumed);
    // A flush drops keys, never the paste's marks: the rest of a paste
    // stays a paste.
    if (parsed.startsPaste) decoder.pasting = true;
    if (parsed.endsPaste) decoder.pasting = false;
    if (decoder.discardPending) {
      decoder.discardPending = false;
      continue;
    }
    sawBreak = sawBreak || parsed.isBreak;
    for (char byte : parsed.key) keys.push_back({static_cast<uint8_t>(byte), parsed.pasted});
  }
  decoder.pending = std::string(rest);
  if (decoder.pending.empty()) decoder.discardPending = false;
  return sawBreak;
}

}  // namespace

uint8_t AltLetterScanCode(uint8_t letter) {
  static constexpr std::array<uint8_t, 26> kScanCodes = {
      30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A to M
      49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N to Z
  };
  if (letter >= 'a' && letter <= 'z') return kScanCodes[static_cast<size_t>(letter - 'a')];
  if (letter >= 'A' && letter <= 'Z') return kScanCodes[static_cast<size_t>(letter - 'A')];
  return 0;
}

bool DecodeKeyBytes(KeyDecoder& decoder, std::string_view bytes, std::vector<KeyByte>& keys) {
  decoder.pending.append(bytes);
  return Decode(decoder, keys, false);
}

bool DecoderWaiting(const KeyDecoder& decoder) { return !decoder.pending.empty() || decoder.pasting; }

int DecoderWaitMs(const KeyDecoder& decoder) { return decoder.pasting ? kPasteEndWaitMs : kEscapeWaitMs; }

void DecodeKeyTimeout(KeyDecoder& decoder, std::vector<KeyByte>& keys) {
  Decode(decoder, keys, true);
  decoder.pasting = false;
}

void DropPendingKey(KeyDecoder& decoder) {
  if (!decoder.pending.empty()) decoder.discardPending = true;
}

std::vector<KeyByte> DecodeKeys(std::string_view bytes) {
  KeyDecoder decoder;
  std::vector<KeyByte> keys;
  DecodeKeyBytes(decoder, bytes, keys);
  DecodeKeyTimeout(decoder, keys);
  return keys;
}

}  // namespace shell
