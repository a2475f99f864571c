#include "platform/keymap.h"

#include <curses.h>

#include "platform/cp437.h"

namespace plat {
namespace {

struct FunctionKey {
  int code;
  std::uint16_t key;
};

const FunctionKey kFunctionKeys[] = {
    {KEY_UP, kKeyUp},         {KEY_DOWN, kKeyDown},     {KEY_LEFT, kKeyLeft},
    {KEY_RIGHT, kKeyRight},   {KEY_HOME, kKeyHome},     {KEY_END, kKeyEnd},
    {KEY_PPAGE, kKeyPgUp},    {KEY_NPAGE, kKeyPgDn},    {KEY_IC, kKeyInsert},
    {KEY_DC, kKeyDelete},     {KEY_BTAB, kKeyShiftTab}, {KEY_BACKSPACE, kKeyBackspace},
    {KEY_ENTER, kKeyEnter},   {KEY_A1, kKeyHome},       {KEY_A3, kKeyPgUp},
    {KEY_B2, 0x4C00},         {KEY_C1, kKeyEnd},        {KEY_C3, kKeyPgDn},
    {KEY_SHOME, kKeyHome},    {KEY_SEND, kKeyEnd},      {KEY_SLEFT, kKeyLeft},
    {KEY_SRIGHT, kKeyRight},
};

// Scan codes of F1..F12 plain, shifted, with Ctrl and with Alt; terminals number
// them F1..F12, F13..F24, F25..F36 and F49..F60.
const std::uint16_t kFKeys[4][12] = {
    {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00, 0x4000, 0x4100, 0x4200, 0x4300, 0x4400, 0x8500,
     0x8600},
    {0x5400, 0x5500, 0x5600, 0x5700, 0x5800, 0x5900, 0x5A00, 0x5B00, 0x5C00, 0x5D00, 0x8700,
     0x8800},
    {0x5E00, 0x5F00, 0x6000, 0x6100, 0x6200, 0x6300, 0x6400, 0x6500, 0x6600, 0x6700, 0x8900,
     0x8A00},
    {0x6800, 0x6900, 0x6A00, 0x6B00, 0x6C00, 0x6D00, 0x6E00, 0x6F00, 0x7000, 0x7100, 0x8B00,
     0x8C00},
};

// Alt with A..Z, then with 1..9 and 0.
const std::uint16_t kAltLetters[26] = {
    0x1E00, 0x3000, 0x2E00, 0x2000, 0x1200, 0x2100, 0x2200, 0x2300, 0x1700,
    0x2400, 0x2500, 0x2600, 0x3200, 0x3100, 0x1800, 0x1900, 0x1000, 0x1300,
    0x1F00, 0x1400, 0x1600, 0x2F00, 0x1100, 0x2D00, 0x1500, 0x2C00,
};

}  // namespace

std::uint16_t key_from_function_key(int code) {
  for (const FunctionKey& f : kFunctionKeys)
    if (f.code == code) return f.key;
  if (code >= KEY_F(1) && code <= KEY_F(60)) {
    int n = code - KEY_F(1);  // 0-based terminal function key number
    int group = n / 12;
    if (group == 3) return 0;  // Ctrl-Shift: the keyboard has no code for it
    if (group == 4) group = 3;
    return kFKeys[group][n % 12];
  }
  return 0;
}

std::uint16_t key_from_char(char32_t ch) {
  // Terminals send DEL for the Backspace key.
  if (ch == 0x7F) return kKeyBackspace;
  int c = unicode_to_cp437(ch);
  if (c <= 0) return 0;
  return static_cast<std::uint16_t>(c);
}

std::uint16_t key_alt(char32_t ch) {
  if (ch >= 'a' && ch <= 'z') return kAltLetters[ch - 'a'];
  if (ch >= 'A' && ch <= 'Z') return kAltLetters[ch - 'A'];
  if (ch >= '1' && ch <= '9') return static_cast<std::uint16_t>(0x7800 + (ch - '1') * 0x100);
  if (ch == '0') return 0x8100;
  return 0;
}

}  // namespace plat
