// Small functions on ShortText values shared by the whole program.
#pragma once

#include <cstdint>

#include "platform/short_text.h"

namespace screen {

using shell::ShortText;

ShortText UpperText(const ShortText& text);
ShortText LeftText(const ShortText& text, uint8_t count);
ShortText RepeatChar(uint8_t count, uint8_t character);
ShortText TrimRight(const ShortText& text);
ShortText IntToText(int32_t value);
ShortText StripCodes(const ShortText& text);

}  // namespace screen
