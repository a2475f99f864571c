// Showing, hiding and painting a window.
#include <cstring>
#include <new>

#include "platform/screen.h"
#include "ventanas/ventana.h"

namespace {

struct Glyphs {
  unsigned char tl, tr, bl, br, h, v;
};

// Frame glyphs of border types 1 to 5 (type 3 has none).
const Glyphs kGlyphs[5] = {
    {201, 187, 200, 188, 205, 186},
    {218, 191, 192, 217, 196, 179},
    {0, 0, 0, 0, 0, 0},
    {214, 183, 211, 189, 196, 186},
    {218, 191, 192, 217, 196, 179},
};

constexpr std::uint8_t kShadowAttr = 0x08;

void put(int col, int row, int ch, int attr) {
  plat::screen().write_cell(
      col, row, plat::Cell{static_cast<std::uint8_t>(ch), static_cast<std::uint8_t>(attr)});
}

}  // namespace

int ventana::w_showw(int x, int y) {
  if (!ok_) return 0;
  if (open_) w_hidew();
  frame_drawn_ = 0;
  plat::Screen& s = plat::screen();
  saved_cursor_x_ = s.cursor_col();
  saved_cursor_y_ = s.cursor_row();
  left_ = static_cast<std::int16_t>(x);
  top_ = static_cast<std::int16_t>(y);
  right_ = static_cast<std::int16_t>(x + width_);
  bottom_ = static_cast<std::int16_t>(y + height_);
  open_ = 1;
  bool framed = border_ != 3;
  // The outer rectangle, widened by the shadow, never left of column 0 or above row 0.
  int ox = framed ? x - 1 : x;
  int oy = framed ? y - 1 : y;
  int ow = framed ? width_ + 2 : width_;
  int oh = framed ? height_ + 2 : height_;
  if (shadow_) {
    ++ow;
    ++oh;
  }
  if (ox < 0) {
    ow += ox;
    ox = 0;
  }
  if (oy < 0) {
    oh += oy;
    oy = 0;
  }
  if (ow < 0) ow = 0;
  if (oh < 0) oh = 0;
  if (save_background_) {
    saved_.reset(new (std::nothrow) plat::Cell[static_cast<size_t>(ow) * oh + 1]);
    if (!saved_) {
      ok_ = 0;
      return 0;
    }
  }
  if ((framed && (x < 1 || y < 1)) || x < 0 || y < 0)
    window_fatal("Imposible situar una ventana con borde en esa posición");
  if (save_background_) {
    saved_x_ = ox;
    saved_y_ = oy;
    saved_w_ = ow;
    saved_h_ = oh;
    for (int r = 0; r < oh; ++r) s.read(ox, oy + r, &saved_[static_cast<size_t>(r) * ow], ow);
  }
  w_updatew();
  return 1;
}

int ventana::w_explodew(int x, int y) { return w_showw(x, y); }

void ventana::w_hidew() {
  open_ = 0;
  if (save_background_) {
    if (!ok_ || !saved_) return;
    plat::Screen& s = plat::screen();
    {
      plat::ScreenBatch batch;
      for (int r = 0; r < saved_h_; ++r)
        s.write(saved_x_, saved_y_ + r, &saved_[static_cast<size_t>(r) * saved_w_], saved_w_);
    }
    saved_.reset();
  }
  if (forcecursor_ || cursor_moved_) plat::screen().set_cursor(saved_cursor_x_, saved_cursor_y_);
}

void ventana::w_redraw() { frame_drawn_ = 0; }

void ventana::draw_title(const char* title, int column, int attribute, int row, int& from,
                         int& to) {
  from = to = 0;
  int len = static_cast<int>(std::strlen(title));
  int w = len + 2;
  if (len == 0 || !(2 < w && w < width_)) return;
  int first = (column >= 1 && column + w <= width_) ? left_ + column : left_ + width_ / 2 - w / 2 + 1;
  from = first - 1;
  to = from + w;
  put(from, row, ' ', attribute);
  for (int i = 0; i < len; ++i) put(first + i, row, static_cast<unsigned char>(title[i]), attribute);
  put(first + len, row, ' ', attribute);
}

void ventana::w_updatew() {
  if (!ok_ || !open_ || !painting_ || !cells_ || (save_background_ && !saved_)) return;
  plat::Screen& s = plat::screen();
  plat::ScreenBatch batch;
  bool framed = border_ != 3;
  int ox0 = framed ? left_ - 1 : left_;
  int oy0 = framed ? top_ - 1 : top_;
  int ox1 = framed ? right_ : right_ - 1;  // last column of the outer rectangle
  int oy1 = framed ? bottom_ : bottom_ - 1;
  if (!frame_drawn_ && shadow_) {
    for (int r = oy0 + 1; r <= oy1 + 1; ++r) {
      plat::Cell c = s.cell(ox1 + 1, r);
      c.attr = kShadowAttr;
      s.write_cell(ox1 + 1, r, c);
    }
    for (int col = ox0 + 1; col <= ox1; ++col) {
      plat::Cell c = s.cell(col, oy1 + 1);
      c.attr = kShadowAttr;
      s.write_cell(col, oy1 + 1, c);
    }
  }
  if (framed) {
    int t_from = 0, t_to = 0, b_from = 0, b_to = 0;
    if (top_title_[0]) draw_title(top_title_, top_title_x_, top_title_attr_, top_ - 1, t_from, t_to);
    if (bottom_title_[0])
      draw_title(bottom_title_, bottom_title_x_, bottom_title_attr_, bottom_, b_from, b_to);
    if (border_ < 1 || border_ > 5) window_fatal("Valor de borde erroneo.");
    const Glyphs& g = kGlyphs[border_ - 1];
    if (!frame_drawn_) {
      int b = border_attr_ & 0xFF;
      int light = b, dark = b;
      if (border_ == 5) {
        light = (b & 0xF0) | ((b & 0xF0) / 16 + 8);
        dark = (b & 0xF0) | 0x08;
      }
      put(left_ - 1, top_ - 1, g.tl, light);
      put(right_, top_ - 1, g.tr, dark);
      put(left_ - 1, bottom_, g.bl, light);
      put(right_, bottom_, g.br, dark);
      for (int col = left_; col < right_; ++col) {
        if (frame_cell_free(col, t_from, t_to)) put(col, top_ - 1, g.h, light);
        if (frame_cell_free(col, b_from, b_to)) put(col, bottom_, g.h, dark);
      }
      for (int r = top_; r < bottom_; ++r) {
        put(left_ - 1, r, g.v, light);
        put(right_, r, g.v, dark);
      }
      if (asterisc_) put(left_ + 2, bottom_, 15, b);
    }
  }
  for (int r = 0; r < height_; ++r)
    s.write(left_, top_ + r, &cells_[static_cast<size_t>(r) * width_], width_);
  frame_drawn_ = 1;
  if (forcecursor_) s.set_cursor(left_ + cursor_x_, top_ + cursor_y_);
}
