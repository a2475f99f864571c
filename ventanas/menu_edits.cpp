// The field editor of the setup screens, inside a vertical menu's window.
#include <cstring>
#include <memory>
#include <new>

#include "platform/keymap.h"
#include "platform/screen.h"
#include "support/timers.h"
#include "ventanas/menu.h"

namespace {

constexpr unsigned char kFill = 0xB0;  // light shade under the field's free cells

}  // namespace

// Editing happens in a private copy, so the caller's buffer changes only when Enter copies the
// text back. It needs room for length + 1 bytes. A time-out arrives from w_readkey as Escape and
// so leaves the buffer as it was.
char* menu::edits(int x, int y, int length, char* buffer, int hidden) {
  if (type_ != kMenuVertical) return buffer;
  if (!win_ || !win_->w_Ok() || !buffer || length < 0) return nullptr;
  // The trailing parentheses zero the array. strncpy adds no terminator when the text fills the
  // field, so the extra byte ends the string.
  std::unique_ptr<char[]> work(new (std::nothrow) char[static_cast<size_t>(length) + 1]());
  if (!work) return nullptr;
  char* w = work.get();
  std::strncpy(w, buffer, static_cast<size_t>(length));
  // Swaps the two colour nibbles and clears the top bit: 0x1F gives 0xF1, then 0x71.
  const int shown_attr = ((colour_ & 0x0F) * 16 + (colour_ & 0xF0) / 16) & 0x7F;
  int cursor = static_cast<int>(std::strlen(w));
  bool insert = true;
  // Until a key is handled the first typed character replaces the initial text.
  bool fresh = true;
  bool redraw = true;
  win_->w_settbattr(active_colour_);
  win_->w_redraw();
  win_->w_showc();
  for (;;) {
    if (redraw) {
      // With autoupdate off, the cells go into the buffer unpainted and w_updatew paints them
      // once.
      int previous = win_->w_autoupdate(0);
      const int len = static_cast<int>(std::strlen(w));
      for (int i = 0; i < length; ++i) {
        win_->w_gotoxy(x + i, y);
        if (i < len)
          win_->w_putc(hidden ? '*' : static_cast<unsigned char>(w[i]), shown_attr);
        else
          win_->w_putc(kFill, colour_);
      }
      // w_gotoxyh accepts the column just past the interior, where w_gotoxy would stop one cell
      // earlier.
      win_->w_gotoxyh(x + cursor, y);
      win_->w_updatew();
      win_->w_autoupdate(previous);
      redraw = false;
    }
    const std::uint16_t key = win_->w_readkey(0);
    const int len = static_cast<int>(std::strlen(w));
    const int before = cursor;
    switch (key) {
      case plat::kKeyEnter:
        std::memcpy(buffer, w, static_cast<size_t>(len) + 1);
        [[fallthrough]];
      case plat::kKeyEscape:
        win_->w_settbattr(inactive_colour_);
        win_->w_redraw();
        win_->w_updatew();
        return buffer;
      case plat::kKeyBackspace:
        if (cursor > 0) {
          --cursor;
          // The count takes in the terminator: in "abcd" with the cursor now at 1, three bytes
          // move down and leave "acd".
          std::memmove(w + cursor, w + cursor + 1, static_cast<size_t>(len - cursor));
          redraw = true;
        }
        break;
      case plat::kKeyHome:
        cursor = 0;
        break;
      case plat::kKeyLeft:
        if (cursor > 0) --cursor;
        break;
      case plat::kKeyRight:
        if (cursor < len) ++cursor;
        break;
      case plat::kKeyEnd:
        cursor = len;
        break;
      case plat::kKeyInsert:
        insert = !insert;
        plat::screen().set_cursor_shape(insert ? plat::CursorShape::normal
                                               : plat::CursorShape::block);
        break;
      case plat::kKeyDelete:
        if (cursor < len) std::memmove(w + cursor, w + cursor + 1, static_cast<size_t>(len - cursor));
        redraw = true;
        break;
      default:
        // continue skips the end of the loop, so a rejected key leaves fresh set.
        if (key < 32 || key > 255) continue;  // other keys leave the field as it is
        if (cursor >= length) continue;
        if (mask_[0] && !std::strchr(mask_, static_cast<char>(key))) {
          win_beep();
          continue;
        }
        if (fresh) {
          std::memset(w, 0, static_cast<size_t>(length) + 1);
          cursor = 0;
        }
        if (insert) {
          const int n = static_cast<int>(std::strlen(w));
          if (n < length) {
            std::memmove(w + cursor + 1, w + cursor, static_cast<size_t>(n - cursor) + 1);
            w[cursor] = static_cast<char>(key);
          }
        } else {
          // Bytes past the text stay zero through every edit, so writing over the terminator still
          // leaves a terminated string.
          w[cursor] = static_cast<char>(key);
        }
        ++cursor;
        redraw = true;
        break;
    }
    // A cursor key counts as handled too: after Home, typing edits the initial text instead of
    // replacing it.
    fresh = false;
    if (cursor != before) redraw = true;
  }
}
