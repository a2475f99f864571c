// The screen on a terminal through the wide-character curses library.
#include <curses.h>
#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstring>

#include "platform/cp437.h"
#include "platform/keymap.h"
#include "platform/screen.h"

namespace plat {
namespace {

// CGA colour order (blue = 1, red = 4) to the curses order (red = 1, blue = 4).
constexpr short kCgaToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

constexpr int kEscapeWaitMs = 25;  // ms: how long an Escape waits for its Alt letter

class TerminalBackend : public ScreenBackend {
 public:
  TerminalBackend(bool colour, bool bright) : colour_(colour), bright_(bright) {}
  ~TerminalBackend() override {
    if (!isendwin()) endwin();
  }

  bool colour() const override { return colour_; }

  void draw(const std::vector<Cell>& cells, int cols, int rows, int cursor_col, int cursor_row,
            CursorShape shape) override {
    // Back from the plain terminal: what another program left there is unknown.
    if (isendwin()) clearok(curscr, TRUE);
    int h = rows < LINES ? rows : LINES;
    int w = cols < COLS ? cols : COLS;
    if (shown_.size() != cells.size()) {
      shown_.assign(cells.size(), Cell{0, 0xFF});  // nothing matches: draw all
    }
    for (int r = 0; r < h; ++r) {
      for (int c = 0; c < w; ++c) {
        size_t i = static_cast<size_t>(r) * cols + c;
        if (shown_[i] == cells[i]) continue;
        put(r, c, cells[i]);
        shown_[i] = cells[i];
      }
    }
    int vis = shape == CursorShape::off ? 0 : shape == CursorShape::block ? 2 : 1;
    bool inside = cursor_row >= 0 && cursor_row < h && cursor_col >= 0 && cursor_col < w;
    if (!inside) vis = 0;
    if (vis != cursor_vis_) {
      // Some terminals know only on and off.
      if (curs_set(vis) == ERR && vis == 2) curs_set(1);
      cursor_vis_ = vis;
    }
    if (inside) move(cursor_row, cursor_col);
    refresh();
  }

  void suspend() override {
    if (!isendwin()) {
      endwin();
      std::fflush(stdout);
    }
  }

  bool read_key(std::uint16_t& key, bool block) override {
    for (;;) {
      wtimeout(stdscr, block ? -1 : 0);
      wint_t ch = 0;
      int r = wget_wch(stdscr, &ch);
      if (r == ERR) return false;
      if (r == KEY_CODE_YES) {
        if (ch == KEY_RESIZE) continue;
        key = key_from_function_key(static_cast<int>(ch));
      } else if (ch == 27) {
        key = kKeyEscape;
        // Alt with a letter arrives as Escape and the letter.
        wtimeout(stdscr, kEscapeWaitMs);
        wint_t next = 0;
        int r2 = wget_wch(stdscr, &next);
        if (r2 == OK && key_alt(next)) {
          key = key_alt(next);
        } else if (r2 == OK) {
          unget_wch(static_cast<wchar_t>(next));
        } else if (r2 == KEY_CODE_YES) {
          ungetch(static_cast<int>(next));
        }
      } else {
        key = key_from_char(ch);
      }
      if (key) return true;
      if (!block) return false;
    }
  }

 private:
  void put(int row, int col, Cell cell) {
    wchar_t w[2] = {static_cast<wchar_t>(cp437_to_unicode(cell.ch)), 0};
    attr_t a = A_NORMAL;
    int fg = cell.attr & 0x0F;
    int bg = (cell.attr >> 4) & 0x07;
    if (cell.attr & 0x80) a |= A_BLINK;
    short pair = 0;
    if (colour_) {
      short f = kCgaToCurses[fg & 7];
      if (fg & 8) {
        if (bright_)
          f = static_cast<short>(f + 8);
        else
          a |= A_BOLD;
      }
      short b = kCgaToCurses[bg];
      int slots = bright_ ? 16 : 8;
      // Pair 0 is fixed as white on black, so numbers are xor'ed to put it there.
      pair = static_cast<short>((b * slots + f) ^ 7);
      if (pair && !(made_[pair / 8] & (1 << (pair % 8)))) {
        init_pair(pair, f, b);
        made_[pair / 8] = static_cast<unsigned char>(made_[pair / 8] | (1 << (pair % 8)));
      }
    } else {
      if (bg) a |= A_REVERSE;
      if (fg & 8) a |= A_BOLD;
    }
    cchar_t cc;
    setcchar(&cc, w, a, pair, nullptr);
    mvadd_wch(row, col, &cc);
  }

  bool colour_;
  bool bright_;  // 16 colours: bright foregrounds are colours of their own
  int cursor_vis_ = -1;
  std::vector<Cell> shown_;
  unsigned char made_[16] = {};
};

bool utf8_locale() {
  const char* cs = nl_langinfo(CODESET);
  return cs && std::strcmp(cs, "UTF-8") == 0;
}

}  // namespace

std::unique_ptr<ScreenBackend> open_terminal_backend(int& cols, int& rows) {
  std::setlocale(LC_ALL, "");
  // The box-drawing glyphs need a UTF-8 character type.
  if (!utf8_locale()) std::setlocale(LC_CTYPE, "C.UTF-8");
  SCREEN* s = newterm(nullptr, stdout, stdin);
  if (!s) return nullptr;
  set_term(s);
  cbreak();  // Ctrl-C and Ctrl-\ stay signals
  noecho();
  nonl();    // Enter reads as 13
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  set_escdelay(kEscapeWaitMs);
  bool colour = has_colors();
  bool bright = false;
  if (colour) {
    start_color();
    bright = COLORS >= 16 && COLOR_PAIRS >= 128;
    if (COLOR_PAIRS < 64) colour = false;
  }
  cols = COLS;
  rows = LINES;
  return std::make_unique<TerminalBackend>(colour, bright);
}

}  // namespace plat
