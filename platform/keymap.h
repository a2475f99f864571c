// Terminal keys as the 16-bit key codes of the windows: an ordinary key is its
// code-page-437 character, an extended key its PC scan code x 256.
#pragma once
#include <cstdint>

namespace plat {

constexpr std::uint16_t kKeyEnter = 13;
constexpr std::uint16_t kKeyEscape = 27;
constexpr std::uint16_t kKeyBackspace = 8;
constexpr std::uint16_t kKeyShiftTab = 0x0F00;
constexpr std::uint16_t kKeyHome = 0x4700;
constexpr std::uint16_t kKeyUp = 0x4800;
constexpr std::uint16_t kKeyPgUp = 0x4900;
constexpr std::uint16_t kKeyLeft = 0x4B00;
constexpr std::uint16_t kKeyRight = 0x4D00;
constexpr std::uint16_t kKeyEnd = 0x4F00;
constexpr std::uint16_t kKeyDown = 0x5000;
constexpr std::uint16_t kKeyPgDn = 0x5100;
constexpr std::uint16_t kKeyInsert = 0x5200;
constexpr std::uint16_t kKeyDelete = 0x5300;
constexpr std::uint16_t kKeyF1 = 0x3B00;  // F1..F10: 0x3B00..0x4400
constexpr std::uint16_t kKeyF11 = 0x8500;
constexpr std::uint16_t kKeyF12 = 0x8600;

// The key code of a terminal-library function key (KEY_UP, KEY_F(5)...); 0 for a
// key that has none.
std::uint16_t key_from_function_key(int code);

// The key code of a typed character; 0 when the code page has no such character.
std::uint16_t key_from_char(char32_t ch);

// The key code of Alt with a letter or digit (Escape followed by it on a
// terminal); 0 for any other character.
std::uint16_t key_alt(char32_t ch);

}  // namespace plat
