// Code page 437, the character set of the screen cells, against Unicode.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// The glyph of a cell byte; control codes show as their code-page glyphs.
char32_t cp437_to_unicode(std::uint8_t c);

// The cell byte of a character, or -1 when the code page has none.
int unicode_to_cp437(char32_t u);

// Cell bytes as UTF-8 (code 0 as a blank).
std::string cp437_to_utf8(std::string_view text);

}  // namespace plat
