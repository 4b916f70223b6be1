// The keyboard decoder: turns the bytes a terminal sends into the key bytes
// of the DOS keyboard (one character byte, or 0 followed by a scan code), and
// a bracketed paste into pasted characters. It is pure, so every terminal's
// sequences can be tested without one; the caller feeds what it reads and
// tells it when the Esc wait has run out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_codes.h"

namespace shell {

// How long a lone Esc waits for the rest of a sequence or an Alt letter.
constexpr int kEscapeWaitMs = 50;

// The scan code of Alt with a letter (either case), or 0 for any other byte.
uint8_t AltLetterScanCode(uint8_t letter);

struct KeyDecoder {
  // Bytes of a key not yet complete: an Esc, part of a sequence, part of a
  // UTF-8 character, a paste not yet closed.
  std::string pending;
  // The pending key was typed before a flush: it is dropped when complete.
  bool discardPending = false;
  // An overlong sequence is being skipped up to its final byte.
  bool skippingSequence = false;
};

// Decodes `bytes`, appending complete keys to `keys`: the text of a paste
// as pasted characters, printable ones only. Gives true when Ctrl-C (the byte
// 3) came in, which is a break rather than a key.
bool DecodeKeyBytes(KeyDecoder& decoder, std::string_view bytes, std::vector<KeyByte>& keys);

// True while the decoder holds an incomplete key; the caller waits up to
// kEscapeWaitMs for more bytes and then calls DecodeKeyTimeout.
bool DecoderWaiting(const KeyDecoder& decoder);

// The wait ran out: a lone Esc is the Esc key, Esc O is Alt+O, a paste not
// yet closed ends here, and anything else incomplete is dropped whole.
void DecodeKeyTimeout(KeyDecoder& decoder, std::vector<KeyByte>& keys);

// FlushKeyboard: a half-read key is dropped, also the part still to come.
void DropPendingKey(KeyDecoder& decoder);

// Decodes one burst of bytes followed by the end of the Esc wait.
std::vector<KeyByte> DecodeKeys(std::string_view bytes);

}  // namespace shell
