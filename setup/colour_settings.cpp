// The 30 colours of the mailer's screens: two preset sets, and a picker with a
// live miniature of the mailer's main screen.
#include <cstdio>
#include <memory>
#include <string>

#include "platform/keymap.h"
#include "setup/colours.h"
#include "setup/display_settings.h"
#include "setup/forms.h"
#include "setup/menu_place.h"
#include "setup/screens.h"
#include "setup/setup_boxes.h"
#include "setup/setup_state.h"
#include "support/lang.h"
#include "ventanas/ventana.h"

namespace {

// Stands for no colour at all: load_preset() tests for it before the cast to an unsigned word, so
// it must stay outside the range of real attributes.
constexpr int kKeep = -1;  // a preset leaves the word as it is
// Indexed by colour word, not by row of the colours screen. Each value is a text attribute with
// the background in the high four bits and the foreground in the low four: 0x1E is background 1,
// foreground 14.
const int kBluePreset[kColourCount] = {
    0x1E, 0x1D, 0x1F, 0x1F, 0x1F, 0x17, 0x1E, 0x07, 0x02, 0x17, 0x07, 0x07, 0x07, 0x07, 0x07,
    0x03, 0x1E, 0x1F, 0x1F, 0x07, 0x4E, 0x70, 0x0E, 0x1F, 0x0C, 0x07, 0x0A, 0x08, 0x8A, 0x0E};
// Words 26 to 28, the lamp colours of the preview, are left alone, so loading this set after the
// blue one keeps 0x0A, 0x08 and 0x8A there.
const int kBlackPreset[kColourCount] = {
    0x0E, 0x0D, 0x0F, 0x0F, 0x0F, 0x07, 0x0E, 0x07, 0x02, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07,
    0x03, 0x0E, 0x0F, 0x0F, 0x07, 0x4E, 0x70, 0x0E, 0x0F, 0x0C, 0x07, kKeep, kKeep, kKeep, 0x0E};

// Rows of the colours screen and the words they edit.
const int kWordOfRow[kColourCount] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                      15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 29, 26, 27, 28};
// Row i shows key i and edits word kWordOfRow[i], so the two tables must change together. They
// differ from plain counting only at the end: row 26 edits word 29, and rows 27 to 29 edit words
// 26 to 28.
const std::vector<const char*> kRowKeys = {
    "MSG_MP1", "MSG_MP2", "MSG_MP3", "MSG_MP4", "MSG_MP5", "MSG_MP6", "MSG_MP7", "MSG_MP8",
    "MSG_MP9", "MSG_MPA", "MSG_MPB", "MSG_MPC", "MSG_MPD", "MSG_MPE", "MSG_MPF", "MSG_MPG",
    "MSG_MPH", "MSG_MPI", "MSG_MPJ", "MSG_MPK", "MSG_MPL", "MSG_MPM", "MSG_MPN", "MSG_MPO",
    "MSG_MPP", "MSG_MPQ", "MSG_MPR", "MSG_MPS", "MSG_MPT", "MSG_MPU"};

constexpr int kTitleAttr = 0x1A;  // fixed: the titles of the mailer's main windows

// Changes the record in memory only; save_and_exit() writes it to disk. Taking the array by
// reference makes the compiler refuse a table of another length.
void load_preset(const int (&preset)[kColourCount]) {
  for (int i = 0; i < kColourCount; ++i)
    if (preset[i] != kKeep) setup_cfg.colours[i] = static_cast<std::uint16_t>(preset[i]);
  notice_box(GetResource("MSG_MO9"));
}

int word(int i) { return setup_cfg.colours[i]; }

// The nine windows of the miniature, built on the first call.
struct Preview {
  // A pointer stays null when titled() or plain() could not make its window, and paint() then
  // passes over it.
  std::unique_ptr<ventana> background, title_bar, w1, w2, w3, w4, w5, w6, lamps;
};
// Kept between calls so that the picker can repaint the same windows after each key; null means
// the miniature is closed.
std::unique_ptr<Preview> preview;

// Gives null instead of a window that failed to build, so callers need no second check with
// w_Ok().
std::unique_ptr<ventana> titled(int width, int height, const char* title_key) {
  std::string title = GetResource(title_key);
  auto w = std::make_unique<ventana>(width, height, title.c_str(), nullptr, 0x07);
  if (!w->w_Ok()) return nullptr;
  w->w_setborder(2);
  w->w_setshadow(0);
  w->w_sett1x(1);
  w->w_sett1attr(kTitleAttr);
  return w;
}

std::unique_ptr<ventana> plain(int width, int height, int border) {
  auto w = std::make_unique<ventana>(width, height, nullptr, nullptr, 0x07);
  if (!w->w_Ok()) return nullptr;
  w->w_setborder(border);
  w->w_setshadow(0);
  return w;
}

// Clears a window in its colour word, lets fill() write into it and shows it.
template <typename Fill>
void paint(ventana* w, int colour_word, int x, int y, Fill fill) {
  // A window that could not be made is left out, and the rest of the miniature is still drawn.
  if (!w) return;
  // Automatic updating is off while the contents are rewritten and comes back on before the
  // redraw, so the half-filled window is not shown on the way.
  w->w_autoupdate(0);
  w->w_setattr(word(colour_word));
  w->w_settbattr(word(colour_word));
  w->w_cls();
  fill(*w);
  w->w_autoupdate(1);
  w->w_redraw();
  // Only the first painting places the window; later ones update it where it stands, so x and y
  // count once and the stacking order is kept.
  if (w->w_isopen()) w->w_updatew(); else w->w_showw(x, y);
}

}  // namespace

void colours_preset_blue() { load_preset(kBluePreset); }
void colours_preset_black() { load_preset(kBlackPreset); }

// Builds the windows on the first call and repaints all nine on every call with the words as they
// stand in setup_cfg. Callers must therefore store a new colour before they call. The paint()
// calls run from the background upwards, because the first showing also decides which window lies
// on top.
void colour_preview() {
  if (!preview) {
    preview = std::make_unique<Preview>();
    Preview& p = *preview;
    p.background = plain(51, 23 - short_rows(), 5);
    p.title_bar = plain(51, 1, 3);
    p.w1 = titled(26, 7, "WND1TIT");
    p.w2 = titled(9, 7, "WND2TIT");
    p.w3 = titled(21, 2, "WND3TIT");
    p.w4 = titled(23, 2, "WND4TIT");
    p.w5 = titled(21, 2, "WND5TIT");
    p.w6 = titled(23, 2, "WND6TIT");
    p.lamps = plain(8, 4, 3);
  }
  Preview& p = *preview;
  paint(p.background.get(), 16, 1, 1, [](ventana& w) {
    // 0xB1 is the medium shade character of code page 437; 51 of them make one full line of the
    // background window.
    std::string shade(51, '\xB1');
    for (int r = 1; r <= 21; ++r) w.w_putsxy(0, r, shade.c_str(), word(15));
  });
  paint(p.title_bar.get(), 9, 1, 1, [](ventana& w) {
    // The clock starts in column 46 and ends in column 50, the last cell of this one-line window,
    // so wrapping goes off before it is written.
    w.w_setwrap(0);
    w.w_putsxy(0, 0, " Tessaron 1.20c", word(9));
    w.w_putsxy(27, 0, "Martes, 2 de Junio ", word(1));
    w.w_putsxy(46, 0, "22:32", word(0));
  });
  paint(p.w1.get(), 10, 3, 3, [](ventana& w) {
    const char* lines[][3] = {{"+", "22:20", "Llamada a Program"}, {" ", "22:21", "Esperando una lla"}};
    for (int r = 0; r < 2; ++r) {
      w.w_putsxy(0, r, lines[r][0], word(7));
      w.w_putsxy(2, r, lines[r][1], word(8));
      w.w_putsxy(8, r, lines[r][2], word(7));
    }
  });
  paint(p.w2.get(), 11, 32, 3, [](ventana&) {});
  // Four windows, w3 to w6, share word 12, so a change to that word shows in all of them at once.
  paint(p.w3.get(), 12, 3, 13, [](ventana&) {});
  // No colour is passed here, unlike in w6, so the text does not bring in a further word.
  paint(p.w4.get(), 12, 27, 13, [](ventana& w) { w.w_putsxy(0, 0, "Evento A: 00:00"); });
  paint(p.w5.get(), 12, 3, 18, [](ventana&) {});
  paint(p.w6.get(), 12, 27, 18, [](ventana& w) {
    w.w_putsxy(0, 0, " Proxima llamada en ", word(14));
    w.w_putsxy(20, 0, " 4", word(24));
  });
  paint(p.lamps.get(), 14, 43, 3, [](ventana& w) {
    const char* names[] = {"Fax  ", "Llam ", "Cont ", "Usua "};
    // Three lamp words for four lines: the first and the last share word 26, and each of the three
    // is seen at least once.
    const int lamp[] = {26, 27, 28, 26};
    for (int r = 0; r < 4; ++r) {
      w.w_putsxy(0, r, names[r], word(14));
      w.w_gotoxy(5, r);
      w.w_putc(0xB3, word(14));
      w.w_putc(0xFE, word(lamp[r]));
      w.w_putc(0xB3, word(14));
    }
  });
}

// Does nothing when no miniature is open, so it may be called at any time.
void colour_preview_close() {
  if (!preview) return;
  // The windows go in the reverse order of their showing, so that each puts
  // back the screen it found.
  Preview& p = *preview;
  p.lamps.reset(), p.w6.reset(), p.w5.reset(), p.w4.reset(), p.w3.reset();
  p.w2.reset(), p.w1.reset(), p.title_bar.reset(), p.background.reset();
  // Leaves the pointer null, which makes the next colour_preview() build and show everything
  // afresh.
  preview.reset();
}

// Tries colours directly on setup_cfg.colours[w]: each pass of the loop stores the current choice
// and repaints the miniature from it. Enter leaves the last choice in place and Escape puts the
// first value back, so the returned word and the stored one agree.
std::uint16_t colour_picker(int w) {
  const std::uint16_t original = setup_cfg.colours[w];
  ventana grid(19, 18, nullptr, nullptr, setup_colours.preview);
  ventana sample(12, 1, nullptr, nullptr, 0x07);
  sample.w_setborder(3);
  // Each colour has its own cell, background down and foreground across, shifted by one to leave a
  // frame for the arrow marks. Attribute 0x4E has foreground 14 and background 4, so it stands in
  // column 15, row 5.
  for (int b = 0; b < 16; ++b)
    for (int f = 0; f < 16; ++f) {
      grid.w_gotoxy(f + 1, b + 1);
      grid.w_putc(0xFE, b * 16 + f);
    }
  grid.w_showw(54, 1);
  sample.w_showw(ventana::w_getmaxcol() - 12, ventana::w_getmaxfil() - 1);
  // Splits the word into its two halves: 0x1E gives fg 14 and bg 1. Bits above the low eight are
  // not carried into a new choice.
  int fg = original & 0x0F, bg = (original >> 4) & 0x0F;
  // -1 says that no marks are drawn yet, so the first pass draws both pairs and wipes nothing.
  int shown_fg = -1, shown_bg = -1;
  for (;;) {
    if (fg != shown_fg) {
      if (shown_fg >= 0) {
        grid.w_gotoxy(shown_fg + 1, 0), grid.w_putc(' ');
        grid.w_gotoxy(shown_fg + 1, 17), grid.w_putc(' ');
      }
      // In code page 437 these are the down and up arrows, above and below the chosen column; the
      // pair further on points right and left at the chosen row.
      grid.w_gotoxy(fg + 1, 0), grid.w_putc(0x19);
      grid.w_gotoxy(fg + 1, 17), grid.w_putc(0x18);
      shown_fg = fg;
    }
    if (bg != shown_bg) {
      if (shown_bg >= 0) {
        grid.w_gotoxy(0, shown_bg + 1), grid.w_putc(' ');
        grid.w_gotoxy(17, shown_bg + 1), grid.w_putc(' ');
      }
      grid.w_gotoxy(0, bg + 1), grid.w_putc(0x1A);
      grid.w_gotoxy(17, bg + 1), grid.w_putc(0x1B);
      shown_bg = bg;
    }
    grid.w_updatew();
    const int attr = bg * 16 + fg;
    char text[32];
    std::snprintf(text, sizeof text, GetResource("MSG_MN1"), attr);
    sample.w_putsxy(0, 0, text, attr);
    // Must come before colour_preview(), which reads its colours back from the record.
    setup_cfg.colours[w] = static_cast<std::uint16_t>(attr);
    colour_preview();
    std::uint16_t key = grid.w_readkey(0);
    // Adding 15 modulo 16 steps back by one without going negative: from 0 it gives 15, from 5 it
    // gives 4.
    if (key == plat::kKeyLeft) fg = (fg + 15) % 16;
    else if (key == plat::kKeyRight) fg = (fg + 1) % 16;
    else if (key == plat::kKeyUp) bg = (bg + 15) % 16;
    else if (key == plat::kKeyDown) bg = (bg + 1) % 16;
    else if (key == plat::kKeyEnter || key == plat::kKeyEscape) {
      if (key == plat::kKeyEscape) setup_cfg.colours[w] = original;
      // The grid was shown first, then the sample, then the miniature, so they are taken off in
      // the opposite order.
      colour_preview_close();
      sample.w_hidew();
      grid.w_hidew();
      return setup_cfg.colours[w];
    }
  }
}

void colours_screen() {
  KeyItems items(kRowKeys);
  std::string title = GetResource("MSG_MPV");
  // Keeps the form within the screen: if w_getmaxfil() gives 25, it is 15 rows high for 30 items.
  // The screen row and the item can then differ, and the item is the one that finds the colour
  // word.
  const int height = std::min(ventana::w_getmaxfil() - 10, kColourCount);
  std::unique_ptr<menu> m = make_form(items, {1, 5, 25, height, title.c_str(), 0, false, true});
  // Static, so the screen opens again at the item where it was left.
  static int row = 0, item = 0;
  static MenuPlace place(row, item);
  for (;;) {
    int key = m->run(&row, &item, 0);
    if (key == plat::kKeyEscape) return;
    // The result can be dropped because the picker has already stored the word.
    if (key == plat::kKeyEnter) colour_picker(kWordOfRow[item]);
  }
}

void colour_menu() {
  KeyItems items({"MSG_MO5", "MSG_MO6", "MSG_MO7"});
  std::string title = GetResource("MSG_MO8");
  std::unique_ptr<menu> m = make_form(items, {61, 14, 15, 3, title.c_str(), 11, false, true});
  static int row = 0, item = 0;
  static MenuPlace place(row, item);
  // The functions stand in the order of the item texts above; a new item needs its function at the
  // same position.
  run_screen_menu(*m, row, item, {colours_preset_blue, colours_preset_black, colours_screen});
}
