/*
 * Walks a text from left to right, showing its characters locally and sending them to the caller,
 * while a backslash and the two bytes after it become a local colour and, for an ANSI caller, an
 * SGR sequence. The carrier is tested before each character or code, so a lost line ends the door
 * before anything more is shown. Colour sequences go out as one block, while characters, line
 * breaks and the screen clear go byte by byte.
 */
#include "terminal/colour_output.h"

#include <array>

namespace torniq {

namespace {

struct ColourCode {
  const char* code;  // upper case, compared after UpperCopy
  uint8_t local;     // PC text-mode colour
  char intensity;    // SGR intensity digit
  const char* sgr;   // SGR foreground colour
};

// Compared in this order; "\CR" comes after the table.
constexpr std::array<ColourCode, 16> kColourTable{{
    {"\\BK", 0, '0', "30"},
    {"\\BL", 1, '0', "34"},
    {"\\GR", 2, '0', "32"},
    {"\\LB", 9, '1', "34"},
    {"\\RD", 4, '0', "31"},
    {"\\MG", 5, '0', "35"},
    {"\\BR", 6, '0', "33"},
    {"\\GY", 7, '0', "37"},
    {"\\DG", 8, '1', "30"},
    {"\\LG", 10, '1', "32"},
    {"\\LC", 11, '1', "36"},
    {"\\LR", 12, '1', "31"},
    {"\\LM", 13, '1', "35"},
    {"\\WH", 15, '1', "37"},
    {"\\CY", 3, '0', "36"},
    {"\\YE", 14, '1', "33"},
}};

constexpr std::string_view kLineBreak = "\\CR";
constexpr std::string_view kAnsiClear = "\x1b[2J";

}  // namespace

Bytes UpperCopy(std::string_view text) {
  Bytes out(text);
  for (char& c : out) {
    // Bytes from 80h up fail this range test whether char is signed or not, so code page 437
    // letters stay as they are.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  }
  return out;
}

bool IsColourCode(std::string_view code) {
  const Bytes upper = UpperCopy(code);
  if (upper == kLineBreak) return true;
  for (const ColourCode& row : kColourTable) {
    if (upper == row.code) return true;
  }
  return false;
}

void ColourOutput::ShowText(std::string_view text) {
  const Bytes copy = Cut(Bytes(text), 255);
  // Set before the loop, so even an empty text leaves a black background.
  console_.Background(0);
  scan_ = 1;
  while (scan_ <= copy.size()) {
    if (!link_.DoorCarrier()) end_.EndDoor();
    uint8_t c = static_cast<uint8_t>(copy[scan_ - 1]);
    if (c != '\\') {
      console_.Char(c);
      link_.DoorSendChar(c);
      ++scan_;
      continue;
    }
    const Bytes code = UpperCopy(std::string_view(copy).substr(scan_ - 1, 3));
    bool matched = false;
    for (const ColourCode& row : kColourTable) {
      if (code != row.code) continue;
      matched = true;
      console_.Foreground(row.local);
      if (host_.CallerAnsi() != 0) {
        // Seven bytes without a closing NUL, hence the explicit length below; "\ye" gives ESC
        // [1;33m.
        const char sgr[] = {'\x1b', '[', row.intensity, ';', row.sgr[0], row.sgr[1], 'm'};
        SendToCaller(std::string_view(sgr, sizeof sgr));
      }
      break;
    }
    if (!matched && code == kLineBreak) {
      console_.LineEnd();
      link_.DoorSendChar(0x0D);
      link_.DoorSendChar(0x0A);
    }
    scan_ += 3;  // an unknown code vanishes with its two characters
  }
}

void ColourOutput::ClearScreen() {
  console_.Clear();
  if (host_.CallerAnsi() == 0) return;
  for (char c : kAnsiClear) link_.DoorSendChar(static_cast<uint8_t>(c));
}

void ColourOutput::SendToCaller(std::string_view text) {
  if (text.size() > 255) text = text.substr(0, 255);
  link_.DoorSendBlock(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void ColourOutput::EraseLastChar() {
  constexpr std::string_view kErase = "\b \b";
  SendToCaller(kErase);
  console_.Text(kErase);
}

}  // namespace torniq
