// Code page 437: the glyph of every byte as Unicode, the ASCII stand-ins for a
// locale that cannot show Unicode, the way back from a typed character to its
// byte, and UTF-8 encoding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

// The full block (█), which a terminal without it in its alternate character
// set shows as a blank in reverse colours: the same solid cell.
constexpr uint8_t kFullBlock = 0xDB;

// The Unicode character that shows `byte`; 0, 32 and 255 show blank (U+0020).
char32_t Cp437Glyph(uint8_t byte);

// The ASCII character that stands in for the glyph of `byte`: + for corners and
// crossings, - and | for lines, # for blocks and shades, printable ASCII as
// itself, blank for the blank bytes and ? for every other glyph.
char Cp437Ascii(uint8_t byte);

// The letter of the VT100 alternate character set that draws the glyph of
// `byte`, or 0 when it has none: the single-line corners, tees, lines and
// crossing, the three shades (all as its one shade, the checkerboard) and the
// full block. Double lines and half blocks have no such form.
char Cp437AcsForm(uint8_t byte);

// Whether a terminal whose terminfo `acsc` is `acsc` (pairs of a VT100 letter
// and the terminal's own character for it) draws the letter `form`.
bool AcsOffers(std::string_view acsc, char form);

// The byte of code page 437 that a typed character stands for, or -1. Only
// printable characters count: ASCII 32 to 126 and the glyphs of 128 to 255
// (the glyphs of the control bytes would type control keys).
int Cp437ByteOf(char32_t character);

// Appends the UTF-8 encoding of `character`.
void AppendUtf8(std::string& out, char32_t character);

// True when the user's locale (LC_ALL, LC_CTYPE, LANG) uses UTF-8, whatever
// the program's own locale is set to. A UTF-8 locale that is not installed
// still counts: its name says what the terminal expects.
bool LocaleShowsUnicode();

// Sets the program's character type locale to the user's (C.UTF-8 standing in
// for a UTF-8 locale that is not installed); gives whether it is UTF-8.
bool SelectUserLocale();

}  // namespace shell
