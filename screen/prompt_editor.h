// The one-line input editor of the prompts on the status row.
#pragma once

#include <cstdint>

#include "platform/short_text.h"

namespace screen {

using shell::ShortText;

constexpr uint8_t kFieldDigits = 3;
constexpr uint8_t kFieldAnyText = 6;

ShortText EditField(int row, int column, uint8_t kind, uint8_t colourCode, uint8_t width,
                    const ShortText& initial);
ShortText PromptDigits(int row, int column, uint8_t colourCode, uint8_t width, const ShortText& initial);
ShortText PromptText(int row, int column, uint8_t colourCode, uint8_t width, const ShortText& initial);
void SetEditCursor(int top, int bottom, int last, bool visible);

}  // namespace screen
