// Rendering to standard output: the file read in blocks and split into
// lines by the page loader's rule, each row prepared as a page row is, its
// colour codes applied as the screen applies them, and the cells written as
// ANSI colours, HTML spans or plain text.
#include "viewer/render_file.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "index/line_end_scan.h"
#include "index/page_loader.h"
#include "platform/terminal/cp437.h"
#include "platform/terminal/palette.h"
#include "screen/colour_writer.h"
#include "screen/text_helpers.h"
#include "viewer/column_starts.h"
#include "viewer/screen_frame.h"

namespace viewer {

namespace {

using shell::ShortText;

// The screen's row: 80 columns, the last always blank when a row is cut.
constexpr int kScreenColumns = 80;
constexpr int kShownColumns = kScreenColumns - 1;
constexpr uint8_t kPlainAttribute = 0x07;
constexpr int kBlockBytes = 1 << 16;

std::array<uint8_t, kBlockBytes> block;

// What one colour change writes (Piece), and what one glyph writes (Glyph:
// at most 8 bytes, copied whole and counted by its length), made once per run.
template <size_t kBytes>
struct Bytes {
  std::array<char, kBytes> bytes{};
  uint8_t length = 0;
  void Set(const std::string& text) {
    length = static_cast<uint8_t>(text.size() < bytes.size() ? text.size() : bytes.size());
    std::memcpy(bytes.data(), text.data(), length);
  }
};
using Piece = Bytes<72>;
using Glyph = Bytes<8>;
std::array<Glyph, 256> glyphText;  // the UTF-8 glyph of each byte
std::array<Glyph, 256> glyphHtml;  // the same, escaped for HTML
std::array<Piece, 256> colourOpening;

// The output under construction: each row is written in place, and what is
// held goes to the platform layer whenever the next row might not fit.
constexpr size_t kPendingBytes = size_t{1} << 18;
// The most one row writes: 255 cells, each a colour change and a glyph.
constexpr size_t kRowRoom = ShortText::kCapacity * (sizeof(Piece::bytes) + 8 + sizeof(Glyph::bytes)) + 64;
std::array<char, kPendingBytes> pending;
size_t pendingLength = 0;

void FlushPending() {
  shell::WriteOutput(pending.data(), pendingLength);
  pendingLength = 0;
}

// Where the next row goes, with room for the whole row.
char* RowStart() {
  if (pendingLength + kRowRoom > pending.size()) FlushPending();
  return pending.data() + pendingLength;
}
void RowEnd(const char* end) { pendingLength = static_cast<size_t>(end - pending.data()); }

inline char* Put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}
inline char* Put(char* out, const Piece& piece) {
  std::memcpy(out, piece.bytes.data(), piece.length);
  return out + piece.length;
}
inline char* Put(char* out, const Glyph& glyph) {
  std::memcpy(out, glyph.bytes.data(), sizeof glyph.bytes);
  return out + glyph.length;
}

// Text of any length, outside the rows (a page's head and foot).
void Emit(std::string_view text) {
  FlushPending();
  shell::WriteOutput(text.data(), text.size());
}

std::string HexColour(int dosColour) {
  char text[8];
  std::snprintf(
      text, sizeof text, "#%06x",
      static_cast<unsigned>(shell::XtermRgb(shell::kVgaXtermIndex[static_cast<size_t>(dosColour)])));
  return text;
}

void MakePieces(RenderFormat format) {
  for (int byte = 0; byte < 256; ++byte) {
    std::string glyph;
    shell::AppendUtf8(glyph, shell::Cp437Glyph(static_cast<uint8_t>(byte)));
    glyphText[static_cast<size_t>(byte)].Set(glyph);
    const char32_t character = shell::Cp437Glyph(static_cast<uint8_t>(byte));
    glyphHtml[static_cast<size_t>(byte)].Set(character == '<'   ? "&lt;"
                                             : character == '>' ? "&gt;"
                                             : character == '&' ? "&amp;"
                                             : character == '"' ? "&quot;"
                                                                : glyph);
    const uint8_t attribute = static_cast<uint8_t>(byte);
    if (format == RenderFormat::Ansi) {
      colourOpening[attribute].Set("\033[" + shell::SgrParameters(shell::LookOfAttribute(attribute, 256)) +
                                   "m");
    } else if (format == RenderFormat::Html) {
      colourOpening[attribute].Set("<span style=\"color:" + HexColour(attribute & 0x0F) +
                                   ";background-color:" + HexColour((attribute >> 4) & 0x07) + "\">");
    }
  }
}

uint8_t AttributeOfCode(uint8_t code) {
  const screen::ColourEntry& entry = screen::ColourTable[code >= 'a' && code <= 'z' ? code - 32 : code];
  return static_cast<uint8_t>(entry.Foreground | entry.Background << 4);
}

// The cells of a row from `text` by the writer's pairing of the codes, at
// most `most` of them, each as its colour change (when the colour changes)
// and its glyph.
void EmitCells(const ShortText& text, int most, RenderFormat format) {
  const std::array<Glyph, 256>& glyphs = format == RenderFormat::Html ? glyphHtml : glyphText;
  const bool html = format == RenderFormat::Html;
  char* out = RowStart();
  uint8_t attribute = kPlainAttribute;
  int shownAttribute = -1;
  int cells = 0;
  for (int i = 1; i <= text.length && cells < most; ++i) {
    const uint8_t byte = text.At(i);
    if (byte == screen::kColourCode) {
      if (i < text.length) attribute = AttributeOfCode(text.At(++i));
      continue;
    }
    if (attribute != shownAttribute) {
      if (html && shownAttribute >= 0) out = Put(out, "</span>");
      out = Put(out, colourOpening[attribute]);
      shownAttribute = attribute;
    }
    out = Put(out, glyphs[byte]);
    ++cells;
  }
  if (html) {
    out = Put(out, shownAttribute >= 0 ? "</span>\n" : "\n");
  } else {
    out = Put(out, "\033[0m\n");
  }
  RowEnd(out);
}

void RenderRow(const ShortText& row, RenderFormat format) {
  if (format == RenderFormat::Text) {
    // As the print command writes a row: codes stripped, trailing blanks trimmed.
    ShortText stripped;
    const ShortText* plain = &row;
    if (std::memchr(row.bytes.data(), screen::kColourCode, row.length) != nullptr) {
      stripped = screen::StripCodes(row);
      plain = &stripped;
    }
    int length = plain->length;
    while (length > 0 && plain->bytes[static_cast<size_t>(length - 1)] == ' ') --length;
    char* out = RowStart();
    for (int i = 0; i < length; ++i) out = Put(out, glyphText[plain->bytes[static_cast<size_t>(i)]]);
    *out++ = '\n';
    RowEnd(out);
    return;
  }
  // A row the screen shows whole is drawn as the screen draws it: after the
  // colour code in force at its start, filled with blanks to 80 columns (the
  // fill reduced to a byte, so a lone code at the end takes the first blank
  // as its code character). A wider row is shown whole, unfilled.
  if (VisibleSpan(row, 1, kShownColumns) >= row.length) {
    ShortText drawn = CarriedColourCode(row, 1);
    drawn.Append(row);
    drawn.Append(
        screen::RepeatChar(static_cast<uint8_t>(kScreenColumns - screen::VisibleLength(drawn)), ' '));
    EmitCells(drawn, kScreenColumns, format);
  } else {
    EmitCells(row, ShortText::kCapacity, format);
  }
}

std::string HtmlName(const std::string& name) {
  std::string text;
  for (char c : name) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F) {
      text += "\xEF\xBF\xBD";  // a control byte of a name stands as the replacement character
    } else if (c == '<' || c == '>' || c == '&' || c == '"') {
      text.append(glyphHtml[byte].bytes.data(), glyphHtml[byte].length);
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace

bool RenderFormatNamed(std::string_view name, RenderFormat& format) {
  constexpr std::pair<std::string_view, RenderFormat> kNames[] = {
      {"ansi", RenderFormat::Ansi}, {"html", RenderFormat::Html}, {"text", RenderFormat::Text}};
  for (const auto& [known, value] : kNames) {
    if (name == known) {
      format = value;
      return true;
    }
  }
  return false;
}

void RenderFile(shell::DosFile& file, RenderFormat format, const std::string& title) {
  MakePieces(format);
  if (format == RenderFormat::Html) {
    Emit("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + HtmlName(title) +
         "</title>\n</head>\n<body style=\"background-color:" + HexColour(0) +
         "\">\n<pre style=\"font-family:monospace;line-height:1\">\n");
  }
  // The line rule of a page load: a CR ends a line, the byte after it is
  // dropped as its LF unless it is a CR, and bytes after the last CR form
  // no line.
  ShortText line;
  bool dropDue = false;
  for (;;) {
    const int32_t delivered = shell::BlockRead(file, block.data(), kBlockBytes);
    if (delivered <= 0) break;
    const uint8_t* bytes = block.data();
    int32_t position = 0;
    if (dropDue) {
      dropDue = false;
      if (bytes[0] != kernels::kLineEnd) position = 1;
    }
    segments::LineEndWalk<false> walk(bytes, delivered);
    while (position < delivered) {
      const int32_t lineEnd = walk.Next();
      if (lineEnd < 0) {
        line.Append(bytes + position, delivered - position);
        break;
      }
      line.Append(bytes + position, lineEnd - position);
      segments::PrepareRow(line);
      RenderRow(line, format);
      line.length = 0;
      position = lineEnd + 1;
      if (position == delivered) {
        dropDue = true;
        break;
      }
      if (bytes[position] != kernels::kLineEnd) ++position;
    }
    // What arrived is shown as it arrives: a slow pipe's lines are not held.
    if (file.stream) FlushPending();
  }
  if (format == RenderFormat::Html) Emit("</pre>\n</body>\n</html>\n");
  FlushPending();
  shell::FlushOutput();
}

}  // namespace viewer
