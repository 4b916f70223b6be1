// The keyboard decoder: turns the bytes a terminal sends into the key bytes
// of the DOS keyboard (one character byte, or 0 followed by a scan code), and
// a bracketed paste into pasted characters. It is pure, so every terminal's
// sequences can be tested without one; the caller feeds what it reads and
// tells it when the wait it asks for (DecoderWaitMs) has run out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_codes.h"

namespace shell {

// How long a lone Esc waits for the rest of a sequence or an Alt letter.
constexpr int kEscapeWaitMs = 50;
// How long a paste waits for its next byte before it ends without its end
// mark: pieces of one paste may come far apart (over ssh), a lost end mark
// must not swallow the keys typed after it for long.
constexpr int kPasteEndWaitMs = 2000;

// The scan code of Alt with a letter (either case), or 0 for any other byte.
uint8_t AltLetterScanCode(uint8_t letter);

struct KeyDecoder {
  // Bytes of a key not yet complete: an Esc, part of a sequence, part of a
  // UTF-8 character; in a paste, part of a mark or of a character.
  std::string pending;
  // The pending key was typed before a flush: it is dropped when complete.
  bool discardPending = false;
  // An overlong sequence is being skipped up to its final byte.
  bool skippingSequence = false;
  // Between a paste's start mark and its end mark: every byte is pasted
  // text, however many come and however far apart.
  bool pasting = false;
};

// Decodes `bytes`, appending complete keys to `keys`: the text of a paste
// as pasted characters, printable ones only. Gives true when Ctrl-C (the byte
// 3) came in, which is a break rather than a key.
bool DecodeKeyBytes(KeyDecoder& decoder, std::string_view bytes, std::vector<KeyByte>& keys);

// True while the decoder holds an incomplete key or is in a paste; the
// caller waits up to DecoderWaitMs after the last byte for more and then
// calls DecodeKeyTimeout.
bool DecoderWaiting(const KeyDecoder& decoder);
// kPasteEndWaitMs in a paste, kEscapeWaitMs otherwise.
int DecoderWaitMs(const KeyDecoder& decoder);

// The wait ran out: a lone Esc is the Esc key, Esc O is Alt+O, a paste ends
// here (the start of its end mark dropped), and anything else incomplete is
// dropped whole.
void DecodeKeyTimeout(KeyDecoder& decoder, std::vector<KeyByte>& keys);

// FlushKeyboard: a half-read key is dropped, also the part still to come. A
// paste goes on: what of it comes later is still pasted text.
void DropPendingKey(KeyDecoder& decoder);

// Decodes one burst of bytes followed by the end of the Esc wait.
std::vector<KeyByte> DecodeKeys(std::string_view bytes);

}  // namespace shell
