// Code page 437 glyphs, their ASCII stand-ins and the reverse map for typed
// characters.
#include "platform/terminal/cp437.h"

#include <langinfo.h>
#include <locale.h>

#include <array>
#include <clocale>
#include <cstdlib>
#include <cstring>

namespace shell {
namespace {

// Translates between code page 437 bytes and what a terminal can show or send. One table serves
// both directions: a byte indexes it directly for output, and a typed character is searched for in
// its upper half. Two poorer renderings, plain ASCII and VT100 drawing letters, are picked by a
// switch on the byte instead. The locale functions tell whether UTF-8 is in use: one only inspects
// the user's locale, the other also changes the process's, and both turn to the locale's name when
// it cannot be loaded.
constexpr std::array<char16_t, 256> kGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640,
    0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193,
    0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026,
    0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033,
    0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040,
    0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D,
    0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A,
    0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074,
    0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC,
    0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4,
    0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF,
    0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C,
    0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584,
    0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398,
    0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7,
    0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x0020,
};

}  // namespace

// Needs no range check: a uint8_t cannot pass the table's 256 entries.
char32_t Cp437Glyph(uint8_t byte) { return kGlyphs[byte]; }

char Cp437Ascii(uint8_t byte) {
  if (byte == 0 || byte == 255) return ' ';
  if (byte >= 32 && byte <= 126) return static_cast<char>(byte);
  switch (byte) {
    case 0xB3:
    case 0xBA:
      return '|';  // vertical lines
    case 0xC4:
    case 0xCD:
      return '-';  // horizontal lines
    case 0xB0:
    case 0xB1:
    case 0xB2:  // shades
    case 0xDB:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF:
    case 0xFE:  // blocks
      return '#';
    default:
      break;
  }
  // Must stay after the switch, which has already taken the straight lines inside this range: 0xCD
  // gives - there, while 0xC9 (╔) reaches this test and gives +.
  if (byte >= 0xB4 && byte <= 0xDA) return '+';  // corners, tees and crossings
  return '?';
}

char Cp437AcsForm(uint8_t byte) {
  switch (byte) {
    case 0xB3:
      return 'x';  // │
    case 0xB4:
      return 'u';  // ┤
    case 0xBF:
      return 'k';  // ┐
    case 0xC0:
      return 'm';  // └
    case 0xC1:
      return 'v';  // ┴
    case 0xC2:
      return 'w';  // ┬
    case 0xC3:
      return 't';  // ├
    case 0xC4:
      return 'q';  // ─
    case 0xC5:
      return 'n';  // ┼
    case 0xD9:
      return 'j';  // ┘
    case 0xDA:
      return 'l';  // ┌
    case 0xB0:
    case 0xB1:
    case 0xB2:
      return 'a';  // ░ ▒ ▓ as the checkerboard
    case kFullBlock:
      return '0';  // █
    default:
      // The number 0, not the character '0' that the full block returns.
      return 0;
  }
}

bool AcsOffers(std::string_view acsc, char form) {
  // Steps by pairs and tests only the first of each, so in "aaqx" the form x is not found: there
  // it is the terminal's character for q. An unpaired last byte is ignored.
  for (size_t i = 0; i + 1 < acsc.size(); i += 2) {
    if (acsc[i] == form) return true;
  }
  return false;
}

int Cp437ByteOf(char32_t character) {
  if (character >= 32 && character <= 126) return static_cast<int>(character);
  // Handled here because the table holds an ordinary space at 255, so the search below could not
  // find it.
  if (character == 0xA0) return 255;  // no-break space
  if (character < 0x80) return -1;
  // A few look-alikes that keyboards produce for the same letters.
  if (character == 0x03B2) return 0xE1;  // beta for sharp s
  if (character == 0x03BC) return 0xE6;  // Greek mu for micro sign
  if (character == 0x2126) return 0xEA;  // ohm sign for omega
  // Starting at 128 leaves out the glyphs of the control bytes and of 127, so U+263A gives -1,
  // while U+00E9 is found at 130.
  for (int byte = 128; byte < 255; ++byte) {
    if (kGlyphs[static_cast<size_t>(byte)] == character) return byte;
  }
  return -1;
}

// The lead byte's high bits tell the length, and each following byte carries six bits: U+2588
// becomes E2 96 88.
void AppendUtf8(std::string& out, char32_t character) {
  auto put = [&out](uint32_t value) { out.push_back(static_cast<char>(value)); };
  uint32_t c = character;
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

namespace {

// The locale name that decides the character type, as setlocale reads it.
std::string UserLocaleName() {
  // The order is the precedence, and an empty variable counts as unset. LC_ALL=C therefore wins
  // over a UTF-8 LANG.
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// Folds ASCII letters by hand, so the result does not depend on the current locale; both "UTF-8"
// and "utf8" match.
bool NameSaysUtf8(const std::string& name) {
  std::string lower;
  for (char c : name) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

bool CodesetIsUtf8(const char* codeset) { return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0; }

}  // namespace

bool LocaleShowsUnicode() {
  // Builds a separate locale object from the environment, leaving the one set by setlocale
  // untouched.
  locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr)) return NameSaysUtf8(UserLocaleName());
  // Compared before freelocale, since the codeset string may belong to the locale object.
  bool utf8 = CodesetIsUtf8(nl_langinfo_l(CODESET, user));
  freelocale(user);
  return utf8;
}

bool SelectUserLocale() {
  // A failed setlocale leaves the old locale in force, so the substitute is tried only when the
  // name asks for UTF-8.
  if (std::setlocale(LC_CTYPE, "") == nullptr && NameSaysUtf8(UserLocaleName())) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }
  // Asks the locale now in force, so the answer is false if C.UTF-8 could not be set either.
  return CodesetIsUtf8(nl_langinfo(CODESET));
}

}  // namespace shell
