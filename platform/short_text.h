// ShortText: the one text type of the program, a byte string of at most 255
// bytes with its length. Anything that would grow past 255 bytes keeps the
// first 255, so no operation can write outside a text.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace shell {

// NOLINTBEGIN(cppcoreguidelines-pro-type-member-init): the unused bytes are left unset
struct ShortText {
  static constexpr int kCapacity = 255;

  uint8_t length = 0;
  // Only the first `length` bytes are meaningful; the rest is left unset so
  // that making a text costs nothing for the bytes it does not use.
  std::array<uint8_t, kCapacity> bytes;

  ShortText() = default;
  // From a C++ string literal or buffer; "\003" stands for the colour-code byte.
  ShortText(std::string_view text) { Assign(text); }  // NOLINT: texts convert freely

  void Assign(std::string_view text) {
    length = static_cast<uint8_t>(text.size() > kCapacity ? kCapacity : text.size());
    if (length != 0) std::memcpy(bytes.data(), text.data(), length);
  }

  // Appends one byte; a full text stays as it is.
  void Append(uint8_t byte) {
    if (length < kCapacity) bytes[length++] = byte;
  }
  void Append(const uint8_t* data, int count) {
    int room = kCapacity - length;
    if (count > room) count = room;
    if (count <= 0) return;
    std::memcpy(bytes.data() + length, data, static_cast<size_t>(count));
    length = static_cast<uint8_t>(length + count);
  }
  void Append(const ShortText& text) { Append(text.bytes.data(), text.length); }
  void Append(std::string_view text) {
    Append(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
  }

  // 1-based access, as the program's algorithms count positions.
  uint8_t At(int position) const { return bytes[static_cast<size_t>(position - 1)]; }

  bool Empty() const { return length == 0; }
  std::string_view View() const { return {reinterpret_cast<const char*>(bytes.data()), length}; }
  std::string ToString() const { return std::string(View()); }

  friend bool operator==(const ShortText& a, const ShortText& b) { return a.View() == b.View(); }
};
// NOLINTEND(cppcoreguidelines-pro-type-member-init)

inline ShortText operator+(ShortText a, const ShortText& b) {
  a.Append(b);
  return a;
}

}  // namespace shell
