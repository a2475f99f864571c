// The one-line field editor of the dialogs.
#include <cstring>
#include <memory>
#include <new>

#include "support/timers.h"
#include "ventanas/ventana.h"

namespace {

// Edits one line of text in a window on a private copy, so the caller's buffer changes only when
// Enter is pressed. Each turn of the loop redraws the field if needed, waits in w_readkey and
// applies the key. Until the first accepted key the text is shown in swapped colours, and that
// same difference in attribute tells the loop that typing should replace the text. A time-out in
// w_readkey arrives as Escape and cancels the edit.
constexpr unsigned char kFill = 0xB0;  // light shade under the field's free cells

}  // namespace

// Stores the characters as they are (no escapes), clipped to the row.
void ventana::draw_field(int x, int y, const char* text, int length, int attribute) {
  for (int i = 0; i < length && text[i]; ++i)
    store(x + i, y, static_cast<unsigned char>(text[i]), attribute);
}

char* ventana::edits(int x, int y, int length, char* buffer, int hidden, char* escaped) {
  if (!ok_ || length < 0 || !buffer) return nullptr;
  // The zero fill guarantees a terminator when strncpy cuts a longer text. Bytes past the text
  // stay zero from then on, which overtyping at the end relies on.
  std::unique_ptr<char[]> work(new (std::nothrow) char[static_cast<size_t>(length) + 1]());
  if (!work) return nullptr;
  std::strncpy(work.get(), buffer, static_cast<size_t>(length));
  int cursor = static_cast<int>(std::strlen(work.get()));
  bool insert = true;
  int drawn = -1;
  // Swaps foreground and background and drops the top bit: 0x1F becomes 0xF1, then 0x71.
  int shown_attr = ((text_attr_ & 0x0F) * 16 + (text_attr_ & 0xF0) / 16) & 0x7F;
  w_showc();
  for (;;) {
    // Only a moved cursor triggers a redraw, so an edit that leaves it in place must reset drawn,
    // as Delete does.
    if (cursor != drawn) {
      int previous = w_autoupdate(0);
      std::unique_ptr<char[]> line(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
      if (line) {
        std::memset(line.get(), kFill, static_cast<size_t>(length));
        line[length] = 0;
        draw_field(x, y, line.get(), length, text_attr_);
        int len = static_cast<int>(std::strlen(work.get()));
        if (hidden) {
          std::memset(line.get(), '*', static_cast<size_t>(len));
          line[len] = 0;
          draw_field(x, y, line.get(), length, shown_attr);
        } else {
          draw_field(x, y, work.get(), length, shown_attr);
        }
      }
      w_gotoxyh(x + cursor, y);
      w_updatew();
      w_autoupdate(previous);
      drawn = cursor;
    }
    std::uint16_t key = w_readkey(0);
    char* w = work.get();
    int len = static_cast<int>(std::strlen(w));
    switch (key) {
      case 13:
        // buffer needs room for length + 1 bytes, and so does escaped when it is given.
        std::memcpy(buffer, w, static_cast<size_t>(len) + 1);
        return buffer;
      case 27:
        if (escaped) std::memcpy(escaped, w, static_cast<size_t>(len) + 1);
        return nullptr;
      case 8:
        if (cursor > 0) {
          --cursor;
          // Moves the terminator too: in "abc" with the cursor going from 1 to 0, three bytes
          // shift and leave "bc".
          std::memmove(w + cursor, w + cursor + 1, static_cast<size_t>(len - cursor));
        }
        break;
      case 0x4700:
        cursor = 0;
        break;
      case 0x4B00:
        if (cursor > 0) --cursor;
        break;
      case 0x4D00:
        if (cursor < len) ++cursor;
        break;
      case 0x4F00:
        cursor = len;
        break;
      case 0x5200:
        insert = !insert;
        plat::screen().set_cursor_shape(insert ? plat::CursorShape::normal
                                               : plat::CursorShape::block);
        break;
      case 0x5300:
        if (cursor < len) std::memmove(w + cursor, w + cursor + 1, static_cast<size_t>(len - cursor));
        drawn = -1;
        break;
      default:
        // These continue statements skip the attribute change below, so a refused key doesn't end
        // the replace-on-typing state.
        if (key < 32 || key > 255) continue;  // other keys leave the field as it is shown
        if (cursor >= length) continue;
        if (mask_[0] && !std::strchr(mask_, static_cast<char>(key))) {
          win_beep();
          continue;
        }
        if (shown_attr != text_attr_) {
          // The first typed character replaces the initial text.
          std::memset(w, 0, static_cast<size_t>(length) + 1);
          cursor = 0;
          len = 0;
        }
        if (insert) {
          if (len < length) {
            std::memmove(w + cursor + 1, w + cursor, static_cast<size_t>(len - cursor) + 1);
            w[cursor] = static_cast<char>(key);
          }
        } else {
          w[cursor] = static_cast<char>(key);
        }
        ++cursor;
        break;
    }
    // Any key handled above ends that state: after an arrow key, typing edits the initial text
    // instead of replacing it.
    shown_attr = text_attr_;
  }
}
