// The keyboard decoder: what xterm (in both cursor-key modes), the Linux
// console and rxvt send for every key becomes the DOS key bytes; unknown
// sequences vanish whole; the Esc wait; UTF-8 input as code page 437.
#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// The keys as one string: a pasted character after the byte 3, which no
// key gives, so that a test tells it from a typed one.
std::string Shown(const std::vector<shell::KeyByte>& keys) {
  std::string shown;
  for (shell::KeyByte key : keys) {
    if (key.pasted) shown += '\x03';
    shown += static_cast<char>(key.byte);
  }
  return shown;
}

std::string Pasted(std::string_view text) {
  std::string shown;
  for (char c : text) shown += std::string{'\x03', c};
  return shown;
}

bool DecodeKeyBytes(shell::KeyDecoder& decoder, std::string_view bytes, std::string& keys) {
  std::vector<shell::KeyByte> decoded;
  bool sawBreak = shell::DecodeKeyBytes(decoder, bytes, decoded);
  keys += Shown(decoded);
  return sawBreak;
}

void DecodeKeyTimeout(shell::KeyDecoder& decoder, std::string& keys) {
  std::vector<shell::KeyByte> decoded;
  shell::DecodeKeyTimeout(decoder, decoded);
  keys += Shown(decoded);
}

std::string DecodeKeys(std::string_view bytes) { return Shown(shell::DecodeKeys(bytes)); }

std::string Ext(uint8_t scanCode) { return std::string{'\0', static_cast<char>(scanCode)}; }

struct KeyCase {
  const char* key;
  std::string dos;
  std::vector<std::string> sequences;  // xterm, xterm application mode, Linux console, rxvt, ...
};

std::vector<KeyCase> ExtendedKeys() {
  return {
      {"Up", Ext(72), {"\x1b[A", "\x1bOA"}},
      {"Down", Ext(80), {"\x1b[B", "\x1bOB"}},
      {"Right", Ext(77), {"\x1b[C", "\x1bOC"}},
      {"Left", Ext(75), {"\x1b[D", "\x1bOD"}},
      {"Home", Ext(71), {"\x1b[H", "\x1bOH", "\x1b[1~", "\x1b[7~"}},
      {"End", Ext(79), {"\x1b[F", "\x1bOF", "\x1b[4~", "\x1b[8~"}},
      {"PgUp", Ext(73), {"\x1b[5~"}},
      {"PgDn", Ext(81), {"\x1b[6~"}},
      {"Insert", Ext(82), {"\x1b[2~"}},
      {"Delete", Ext(83), {"\x1b[3~"}},
      {"F1", Ext(59), {"\x1bOP", "\x1b[[A", "\x1b[11~"}},
      {"F2", Ext(60), {"\x1bOQ", "\x1b[[B", "\x1b[12~"}},
      {"F3", Ext(61), {"\x1bOR", "\x1b[[C", "\x1b[13~"}},
      {"F4", Ext(62), {"\x1bOS", "\x1b[[D", "\x1b[14~"}},
      {"F5", Ext(63), {"\x1b[15~", "\x1b[[E"}},
      {"F6", Ext(64), {"\x1b[17~"}},
      {"F7", Ext(65), {"\x1b[18~"}},
      {"F8", Ext(66), {"\x1b[19~"}},
      {"F9", Ext(67), {"\x1b[20~"}},
      {"F10", Ext(68), {"\x1b[21~"}},
      {"F11", Ext(133), {"\x1b[23~"}},
      {"F12", Ext(134), {"\x1b[24~"}},
      {"Shift-Tab", Ext(15), {"\x1b[Z"}},
  };
}

TEST(KeyDecoder, EveryExtendedKeyOfEveryTerminal) {
  for (const KeyCase& key : ExtendedKeys()) {
    for (const std::string& sequence : key.sequences) {
      EXPECT_EQ(DecodeKeys(sequence), key.dos) << key.key;
      // Also when it arrives byte by byte inside the Esc wait.
      shell::KeyDecoder decoder;
      std::string keys;
      for (char byte : sequence) DecodeKeyBytes(decoder, std::string(1, byte), keys);
      EXPECT_EQ(keys, key.dos) << key.key << " byte by byte";
      EXPECT_FALSE(shell::DecoderWaiting(decoder)) << key.key;
    }
  }
}

TEST(KeyDecoder, ModifiedKeysAreReadWholeAndGiveTheKey) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\x1b[1;5A", Ext(72)},   {"\x1b[1;2B", Ext(80)},  {"\x1b[1;3C", Ext(77)},  // xterm Ctrl/Shift/Alt
      {"\x1b[1;6D", Ext(75)},   {"\x1b[1;2H", Ext(71)},  {"\x1b[1;5F", Ext(79)},
      {"\x1b[5;5~", Ext(73)},   {"\x1b[6;2~", Ext(81)},  {"\x1b[3;5~", Ext(83)},
      {"\x1b[1;2P", Ext(59)},   {"\x1b[1;5S", Ext(62)},  {"\x1b[15;2~", Ext(63)},
      {"\x1b[24;5~", Ext(134)}, {"\x1bO5A", Ext(72)},    {"\x1bO2P", Ext(59)},  // old xterm SS3 form
      {"\x1b[a", Ext(72)},      {"\x1b[d", Ext(75)},     {"\x1bOa", Ext(72)},   // rxvt Shift / Ctrl
      {"\x1bOc", Ext(77)},      {"\x1b[5^", Ext(73)},    {"\x1b[2$", Ext(82)},
      {"\x1b[7@", Ext(71)},     {"\x1b\x1b[A", Ext(72)}, {"\x1b\x1bOB", Ext(80)},  // rxvt Alt+arrow
  };
  for (const auto& [sequence, dos] : cases) EXPECT_EQ(DecodeKeys(sequence + "x"), dos + "x");
}

TEST(KeyDecoder, CharacterKeys) {
  EXPECT_EQ(DecodeKeys("\r"), "\r");
  EXPECT_EQ(DecodeKeys("\t"), "\t");
  EXPECT_EQ(DecodeKeys("\x7f"), "\b");  // Backspace as most terminals send it
  EXPECT_EQ(DecodeKeys("\b"), "\b");
  EXPECT_EQ(DecodeKeys("\x1b"), "\x1b");
  EXPECT_EQ(DecodeKeys("aZ 9~/"), "aZ 9~/");
  std::string controls;
  for (int c = 1; c <= 26; ++c) {
    if (c != 3) controls += static_cast<char>(c);
  }
  EXPECT_EQ(DecodeKeys(controls), controls);                   // Ctrl+letter, Ctrl-S and Ctrl-Q included
  EXPECT_EQ(DecodeKeys("\x1c\x16\x0f"), "\x1c\x16\x0f");       // Ctrl-\, Ctrl-V, Ctrl-O are plain keys
  EXPECT_EQ(DecodeKeys(std::string("a\0b", 3)), "ab");         // Ctrl-Space has no DOS byte here
  EXPECT_EQ(DecodeKeys("\x1bOM\x1bOp\x1bOy\x1bOk"), "\r09+");  // keypad in application mode
}

TEST(KeyDecoder, CtrlCIsABreakNotAKey) {
  shell::KeyDecoder decoder;
  std::string keys;
  EXPECT_TRUE(DecodeKeyBytes(decoder,
                             "a\x03"
                             "b",
                             keys));
  EXPECT_EQ(keys, "ab");
  EXPECT_FALSE(DecodeKeyBytes(decoder, "c", keys));
}

TEST(KeyDecoder, AltWithALetterInEitherCase) {
  const std::string letters = "QWERTYUIOPASDFGHJKLZXCVBNM";
  const uint8_t scanCodes[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                               33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50};
  for (size_t i = 0; i < letters.size(); ++i) {
    char upper = letters[i];
    char lower = static_cast<char>(upper - 'A' + 'a');
    EXPECT_EQ(DecodeKeys(std::string("\x1b") + upper), Ext(scanCodes[i])) << upper;
    EXPECT_EQ(DecodeKeys(std::string("\x1b") + lower), Ext(scanCodes[i])) << lower;
  }
  // Esc O with nothing after it in time is Alt+O, not the start of a sequence.
  EXPECT_EQ(DecodeKeys("\x1bO"), Ext(24));
  // Alt with a key that has no DOS Alt code gives nothing (never a loose Esc).
  EXPECT_EQ(DecodeKeys("\x1b"
                       "1"),
            "");
  EXPECT_EQ(DecodeKeys("\x1b\r"), "");
}

TEST(KeyDecoder, TheEscWaitDecidesBetweenEscAndASequence) {
  shell::KeyDecoder decoder;
  std::string keys;
  DecodeKeyBytes(decoder, "\x1b", keys);
  EXPECT_EQ(keys, "");
  EXPECT_TRUE(shell::DecoderWaiting(decoder));
  DecodeKeyBytes(decoder, "[B", keys);  // the rest came within the wait
  EXPECT_EQ(keys, Ext(80));

  keys.clear();
  DecodeKeyBytes(decoder, "\x1b", keys);
  DecodeKeyTimeout(decoder, keys);  // the wait ran out: a lone Esc
  DecodeKeyBytes(decoder, "[B", keys);
  EXPECT_EQ(keys, "\x1b[B");
  EXPECT_FALSE(shell::DecoderWaiting(decoder));

  // Two Escs in one burst (a key held down) are one Esc, never Esc and Alt.
  EXPECT_EQ(DecodeKeys("\x1b\x1b"), "\x1b");
  EXPECT_EQ(DecodeKeys("\x1b\x1bx"), "\x1b" + Ext(45));  // Esc, then Alt+X
}

TEST(KeyDecoder, UnknownSequencesAreDroppedWhole) {
  const std::vector<std::string> unknown = {
      "\x1b[99~",
      "\x1b[1;5X",
      "\x1b[?1;2c",  // a device attributes reply
      "\x1b[24;80R",
      "\x1b[201~",  // the end of a paste that never began
      "\x1b[27;5;13~",
      "\x1bOz",
      "\x1b[E",
      "\x1b[[Z",
      "\x1b[>0;276;0c",
      "\x1b[",                                // Alt+[ is no DOS key
      "\x1b[1;",                              // cut off when the wait ran out
      "\x1b[" + std::string(200, '1') + "~",  // far longer than any key
      "\x1b[M #!",                            // X10 mouse: button, column, row
      "\x1b[Mq00",                            // X10 ctrl+wheel: its data must not type "q"
      "\x1b[M\xff\xff\xff",                   // X10 at the far corner
      "\x1b[<0;10;20M",                       // SGR mouse press and release
      "\x1b[<64;300;2m",
      "\x1b[32;10;20M",    // urxvt mouse
      "\x1b]0;PWNED\x07",  // OSC with BEL, then with ST
      "\x1b]52;c;cmVzZXQ=\x1b\\",
      "\x1bPzr1$r0m\x1b\\",      // DCS
      "\x1b_Gi=1;AAAA\x1b\\",    // APC
      "\x1b^private r q\x1b\\",  // PM
      "\x1b]11;rgb:0000/0000/0000\x07",
  };
  for (const std::string& sequence : unknown) {
    EXPECT_EQ(DecodeKeys(sequence), "") << sequence.substr(1);
    EXPECT_EQ(DecodeKeys("a" + sequence + "\x1b[Ab"), "a" + Ext(72) + "b") << sequence.substr(1);
  }
  // A sequence broken by a control byte loses its start; the control byte counts.
  EXPECT_EQ(DecodeKeys("\x1b[1\r"), "\r");
}

TEST(KeyDecoder, AStringIsDroppedUpToItsTerminatorOrItsBound) {
  // Split anywhere, an OSC string still vanishes whole.
  const std::string osc = "\x1b]2;title r q x\x1b\\";
  for (size_t cut = 1; cut < osc.size(); ++cut) {
    shell::KeyDecoder decoder;
    std::string keys;
    DecodeKeyBytes(decoder, "a" + osc.substr(0, cut), keys);
    DecodeKeyBytes(decoder, osc.substr(cut) + "b", keys);
    EXPECT_EQ(keys, "ab") << "cut at " << cut;
  }
  // Unterminated: the Esc wait passing after its last byte ends it, so what is
  // typed afterwards (the Space that cancels a search) counts.
  shell::KeyDecoder decoder;
  std::string keys;
  DecodeKeyBytes(decoder, "\x1bP1$r r q x", keys);
  EXPECT_TRUE(shell::DecoderWaiting(decoder));
  DecodeKeyTimeout(decoder, keys);
  DecodeKeyBytes(decoder, " ", keys);
  EXPECT_EQ(keys, " ");
  // Unterminated and streaming: 4 KiB is the most a string can hold.
  keys.clear();
  DecodeKeyBytes(decoder, "\x1b]", keys);
  for (int i = 0; i < 20; ++i) DecodeKeyBytes(decoder, std::string(250, 'r'), keys);
  EXPECT_EQ(keys, std::string(5002 - 4096, 'r')) << "only what passed the bound";
  // An Esc inside a string starts a key of its own.
  EXPECT_EQ(DecodeKeys("\x1b]0;abc\x1b[Bq"), Ext(80) + "q");
  // With nothing after it in time, Esc P is still Alt+P, and Esc ] no key.
  EXPECT_EQ(DecodeKeys("\x1bP"), Ext(25));
  EXPECT_EQ(DecodeKeys("\x1bp"), Ext(25));
  EXPECT_EQ(DecodeKeys("\x1b]"), "");
}

TEST(KeyDecoder, OverlongAndInvalidUtf8IsNoKey) {
  const std::vector<std::string> invalid = {
      "\xe0\x81\xb8",      // "x" in three bytes
      "\xf0\x80\x81\xb8",  // "x" in four bytes
      "\xc0\xb8",          // and in two
      "\xe0\x9f\xbf",      // the last three-byte overlong
      "\xed\xa0\x80",      // a surrogate
      "\xf4\x90\x80\x80",  // past U+10FFFF
      "\xf8\x88\x80\x80\x80",
  };
  for (const std::string& bytes : invalid) {
    std::string hex;
    for (char c : bytes) hex += std::to_string(static_cast<uint8_t>(c)) + " ";
    EXPECT_EQ(DecodeKeys(bytes), "") << hex;
    EXPECT_EQ(DecodeKeys("a" + bytes + "b"), "ab") << hex;
  }
  EXPECT_EQ(DecodeKeys("\xe0\xa0\x80"), "") << "the first real three-byte character, not in the code page";
  EXPECT_EQ(DecodeKeys("\xe2\x96\x88"), "\xdb") << "a real one still counts";
}

TEST(KeyDecoder, TypedCharactersBecomeCodePage437) {
  EXPECT_EQ(DecodeKeys("\xc3\xa9"), "\x82");                      // é
  EXPECT_EQ(DecodeKeys("\xc3\xbc\xc3\x84"), "\x81\x8e");          // ü Ä
  EXPECT_EQ(DecodeKeys("\xc2\xa3\xc3\x9f"), "\x9c\xe1");          // £ ß
  EXPECT_EQ(DecodeKeys("\xce\xb1\xce\xb2"), "\xe0\xe1");          // α, and β for ß
  EXPECT_EQ(DecodeKeys("\xe2\x96\x91\xe2\x94\x82"), "\xb0\xb3");  // ░ │
  EXPECT_EQ(DecodeKeys("\xc2\xb0"), "\xf8");                      // °
  EXPECT_EQ(DecodeKeys("a\xe2\x82\xac"
                       "b"),
            "ab");                                  // € is not in the code page
  EXPECT_EQ(DecodeKeys("\xe2\x98\xba"), "");        // ☺ would type Ctrl-A: ignored
  EXPECT_EQ(DecodeKeys("\xf0\x9f\x98\x80z"), "z");  // an emoji
  EXPECT_EQ(DecodeKeys("\xa9z"), "z");              // a stray continuation byte
  EXPECT_EQ(DecodeKeys("\xc3z"), "z");              // a broken character
  // A character split between two reads.
  shell::KeyDecoder decoder;
  std::string keys;
  DecodeKeyBytes(decoder, "\xe2\x96", keys);
  EXPECT_TRUE(shell::DecoderWaiting(decoder));
  DecodeKeyBytes(decoder, "\x88", keys);
  EXPECT_EQ(keys, "\xdb");  // █
}

TEST(KeyDecoder, AFlushDropsTheHalfReadKeyAndItsRest) {
  shell::KeyDecoder decoder;
  std::string keys;
  DecodeKeyBytes(decoder, "\x1b[1", keys);
  shell::DropPendingKey(decoder);
  DecodeKeyBytes(decoder, ";5A", keys);
  EXPECT_EQ(keys, "");
  DecodeKeyBytes(decoder, "q\x1b[B", keys);  // what comes after is typed anew
  EXPECT_EQ(keys, "q" + Ext(80));

  keys.clear();
  DecodeKeyBytes(decoder, "\x1b", keys);
  shell::DropPendingKey(decoder);
  DecodeKeyTimeout(decoder, keys);
  EXPECT_EQ(keys, "");             // a flushed Esc does not come back when its wait ends
  shell::DropPendingKey(decoder);  // nothing half read: the next key counts
  DecodeKeyBytes(decoder, "w", keys);
  EXPECT_EQ(keys, "w");
}

// The keys of `bytes` in one read, byte by byte, and in two reads cut at
// every point: all must be the same.
void ExpectTheSameKeysWhateverTheSplit(const std::string& bytes, const std::string& expected) {
  EXPECT_EQ(DecodeKeys(bytes), expected) << "one read";
  shell::KeyDecoder decoder;
  std::string keys;
  for (char byte : bytes) DecodeKeyBytes(decoder, std::string(1, byte), keys);
  DecodeKeyTimeout(decoder, keys);
  EXPECT_EQ(keys, expected) << "byte by byte";
  for (size_t cut = 1; cut < bytes.size(); ++cut) {
    shell::KeyDecoder twice;
    std::string split;
    DecodeKeyBytes(twice, bytes.substr(0, cut), split);
    DecodeKeyBytes(twice, bytes.substr(cut), split);
    DecodeKeyTimeout(twice, split);
    ASSERT_EQ(split, expected) << "cut at " << cut;
  }
}

TEST(KeyDecoder, ASequenceOverTheBoundIsDroppedWholeWhateverTheReadSplit) {
  const std::string del = Ext(83);
  struct Case {
    std::string bytes;
    std::string keys;
  };
  const std::vector<Case> cases = {
      {"\x1b[3;" + std::string(57, '5') + "$", del},      // 62 bytes: a key
      {"\x1b[3;" + std::string(58, '5') + "$", del},      // 63
      {"\x1b[3;" + std::string(59, '5') + "~", del},      // 64: the longest key
      {"\x1b[3;" + std::string(60, '5') + "~", ""},       // 65: none
      {"\x1b[3;" + std::string(61, '5') + "$", ""},       // 66: the one found
      {"\x1b[3;" + std::string(300, '5') + "~", ""},      // far over it
      {"\x1b\x1b[3;" + std::string(59, '5') + "~", del},  // Alt with the longest key
      {"\x1b\x1b[3;" + std::string(60, '5') + "~", ""},
      {"\x1bO" + std::string(61, '5') + "A", Ext(72)},  // SS3: 64 bytes
      {"\x1bO" + std::string(62, '5') + "A", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes.size()) + " bytes");
    ExpectTheSameKeysWhateverTheSplit("a" + c.bytes + "q", "a" + c.keys + "q");
  }
}

TEST(KeyDecoder, APasteComesAsPastedCharactersAndItsControlBytesAreDropped) {
  struct Case {
    const char* what;
    std::string text;  // between the paste's start and end
    std::string pasted;
  };
  const std::vector<Case> cases = {
      {"commands are characters", "xq 42/Gs", "xq 42/Gs"},
      {"Esc, CR, LF, Tab, Backspace and DEL dropped",
       "a\x1b"
       "b\rc\nd\te\bf\x7fg\x03h",
       "abcdefgh"},
      {"a key's sequence is text less its Esc", "\x1b[A\x1bOB", "[AOB"},
      {"UTF-8 as code page 437", "\xc3\xa9t\xc3\xa9 \xe2\x96\x88", "\x82t\x82 \xdb"},
      {"characters the code page lacks are dropped",
       "a\xe2\x82\xac\xf0\x9f\x98\x80\xe2\x98\xba"
       "b",
       "ab"},
      {"invalid UTF-8 is dropped",
       "a\xc0\xb8\xa9\xc3"
       "b",
       "ab"},
      {"a paste's start inside is dropped", "a\x1b[200~b", "ab"},
      {"the start of a mark is text less its Esc", "a\x1b[20x\x1b[201", "a[20x[201"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectTheSameKeysWhateverTheSplit("s\x1b[200~" + c.text + "\x1b[201~q", "s" + Pasted(c.pasted) + "q");
  }
  // Esc typed just before a paste stays an Esc.
  EXPECT_EQ(DecodeKeys("\x1b\x1b[200~x\x1b[201~"), "\x1b" + Pasted("x"));
  // A flush drops what of the paste was read, not the paste: its rest is
  // still pasted text, and only what follows its end is a key.
  for (const std::string& before : {std::string("\x1b[200~ab"), std::string("\x1b[200~ab\x1b[20")}) {
    shell::KeyDecoder decoder;
    std::string keys;
    DecodeKeyBytes(decoder, before, keys);
    shell::DropPendingKey(decoder);
    keys.clear();
    DecodeKeyBytes(decoder, before.size() > 9 ? "1~q" : "cd x\x1b[201~q", keys);
    EXPECT_EQ(keys, before.size() > 9 ? "q" : Pasted("cd x") + "q") << before.substr(1);
  }
}

// The keys of a paste of `length` bytes of text (x, q, Esc, CR, digits and
// letters in turn) followed by a typed q, with the text they must give.
struct LongPaste {
  std::string bytes;
  std::string keys;
};

LongPaste MakeLongPaste(size_t length) {
  static constexpr std::string_view kPattern = "12x q\x1b\r\x03Gs";
  LongPaste paste;
  std::string text;
  for (size_t i = 0; i < length; ++i) text += kPattern[i % kPattern.size()];
  paste.bytes = "\x1b[200~" + text + "\x1b[201~q";
  std::string pasted;
  for (char c : text) {
    if (static_cast<uint8_t>(c) >= 0x20) pasted += c;
  }
  paste.keys = Pasted(pasted) + "q";
  return paste;
}

TEST(KeyDecoder, APasteLastsToItsEndMarkHoweverLong) {
  for (size_t length : {size_t{4000}, size_t{4100}, size_t{20000}, size_t{100000}}) {
    SCOPED_TRACE(std::to_string(length) + " bytes");
    const LongPaste paste = MakeLongPaste(length);
    EXPECT_EQ(DecodeKeys(paste.bytes), paste.keys) << "one read";
    for (size_t step : {size_t{1}, size_t{7}, size_t{512}}) {
      shell::KeyDecoder decoder;
      std::string keys;
      bool sawBreak = false;
      for (size_t at = 0; at < paste.bytes.size(); at += step) {
        sawBreak = DecodeKeyBytes(decoder, paste.bytes.substr(at, step), keys) || sawBreak;
        EXPECT_LE(decoder.pending.size(), 6u) << "a paste is streamed, not held";
      }
      EXPECT_FALSE(sawBreak) << "a byte 3 in a paste is no Ctrl-Break";
      EXPECT_FALSE(shell::DecoderWaiting(decoder));
      EXPECT_EQ(keys, paste.keys) << "reads of " << step;
    }
  }
}

TEST(KeyDecoder, APasteInPiecesWaitsForItsEndUpToThePasteWait) {
  // Between the pieces of a paste the decoder asks for the paste's wait, not
  // the Esc wait: a piece that comes within it is still pasted text.
  shell::KeyDecoder decoder;
  std::string keys;
  EXPECT_EQ(shell::DecoderWaitMs(decoder), shell::kEscapeWaitMs);
  DecodeKeyBytes(decoder, "\x1b[200~xq", keys);
  EXPECT_TRUE(shell::DecoderWaiting(decoder));
  EXPECT_EQ(shell::DecoderWaitMs(decoder), shell::kPasteEndWaitMs);
  DecodeKeyBytes(decoder, "Q\x1b", keys);
  EXPECT_EQ(shell::DecoderWaitMs(decoder), shell::kPasteEndWaitMs) << "the end mark split is waited for";
  DecodeKeyBytes(decoder, "\x1b[2", keys);
  DecodeKeyBytes(decoder, "01~", keys);
  EXPECT_FALSE(shell::DecoderWaiting(decoder));
  EXPECT_EQ(shell::DecoderWaitMs(decoder), shell::kEscapeWaitMs);
  DecodeKeyBytes(decoder, "x", keys);
  EXPECT_EQ(keys, Pasted("xqQ") + "x");

  // The paste's wait ran out with no end mark: the paste ends, the start of
  // its end mark is no text, and what is typed next is a key.
  keys.clear();
  DecodeKeyBytes(decoder, "\x1b[200~ab\x1b[20", keys);
  DecodeKeyTimeout(decoder, keys);
  EXPECT_FALSE(shell::DecoderWaiting(decoder));
  DecodeKeyBytes(decoder, "q\x1b[B", keys);
  EXPECT_EQ(keys, Pasted("ab") + "q" + Ext(80));
  EXPECT_EQ(DecodeKeys("\x1b[200~x q"), Pasted("x q"));
}

}  // namespace
