// The keys of the DOS keyboard as the program reads them: the character
// bytes of the control keys, and the scan codes that follow a 0 for the
// extended keys. Every layer names a key by these.
#pragma once

#include <cstdint>

namespace shell {

// Character keys.
constexpr uint8_t kKeyBackspace = 8;
constexpr uint8_t kKeyTab = 9;
constexpr uint8_t kKeyEnter = 13;
constexpr uint8_t kKeyCtrlR = 18;
constexpr uint8_t kKeyCtrlS = 19;
constexpr uint8_t kKeyCtrlX = 24;
constexpr uint8_t kKeyEsc = 27;
constexpr uint8_t kKeySpace = 32;

// Scan codes of the extended keys.
constexpr uint8_t kScanShiftTab = 15;
constexpr uint8_t kScanAltR = 19;
constexpr uint8_t kScanAltD = 32;
constexpr uint8_t kScanF1 = 59;  // F1 to F10 are 59 to 68
constexpr uint8_t kScanF2 = 60;
constexpr uint8_t kScanF3 = 61;
constexpr uint8_t kScanHome = 71;
constexpr uint8_t kScanUp = 72;
constexpr uint8_t kScanPageUp = 73;
constexpr uint8_t kScanLeft = 75;
constexpr uint8_t kScanRight = 77;
constexpr uint8_t kScanEnd = 79;
constexpr uint8_t kScanDown = 80;
constexpr uint8_t kScanPageDown = 81;
constexpr uint8_t kScanInsert = 82;
constexpr uint8_t kScanDelete = 83;
constexpr uint8_t kScanF11 = 133;
constexpr uint8_t kScanF12 = 134;

// One byte of the keyboard buffer: a byte of a key as above, or a character
// that came in a paste, which only a prompt's field takes (as if typed).
struct KeyByte {
  uint8_t byte = 0;
  bool pasted = false;
  friend bool operator==(const KeyByte&, const KeyByte&) = default;
};

}  // namespace shell
