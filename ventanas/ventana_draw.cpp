// Showing, hiding and painting a window.
#include <cstring>
#include <new>

#include "platform/screen.h"
#include "ventanas/ventana.h"

namespace {

// Puts a window's cells, frame, titles and shadow on the character screen and takes them off
// again. Windows on show form a linked list from bottom_shown_ up to top_shown_. w_showw saves the
// cells beneath, links the window on top and paints it; w_hidew unlinks it and brings the covered
// area back. When other windows overlap from above, painted cells climb through place, which files
// them in the backgrounds those windows saved and stops at the first one that hides them. A
// covered window can therefore repaint without disturbing the ones on top.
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

constexpr int kFar = 1 << 20;  // beyond any screen: a clip that cuts nothing

}  // namespace

int ventana::w_showw(int x, int y) {
  if (!ok_) return 0;
  // Hiding first puts back the old background and cursor before new ones are recorded for the new
  // position.
  if (open_) w_hidew();
  frame_drawn_ = 0;
  plat::Screen& s = plat::screen();
  saved_cursor_x_ = s.cursor_col();
  saved_cursor_y_ = s.cursor_row();
  // x and y name the first interior cell; right_ and bottom_ are one past the last, which is where
  // the frame goes.
  left_ = static_cast<std::int16_t>(x);
  top_ = static_cast<std::int16_t>(y);
  right_ = static_cast<std::int16_t>(x + width_);
  bottom_ = static_cast<std::int16_t>(y + height_);
  open_ = 1;
  bool framed = border_ != 3;
  // The outer rectangle, widened by the shadow, never left of column 0 or above row 0.
  int ox = framed ? x - 1 : x;
  int oy = framed ? y - 1 : y;
  // With x = 5, y = 3, a 10 by 4 interior, a frame and a shadow, the saved area starts at (4, 2)
  // and is 13 by 7: the frame takes columns 4 to 15 and the shadow column 16.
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
  // The frame lies one cell outside the interior, so a framed window needs x and y of at least 1.
  if ((framed && (x < 1 || y < 1)) || x < 0 || y < 0)
    window_fatal("Imposible situar una ventana con borde en esa posición");
  saved_x_ = ox;
  saved_y_ = oy;
  saved_w_ = ow;
  saved_h_ = oh;
  covers_ = Rect{ox, oy, ox + ow - 1, oy + oh - 1};
  body_ = framed ? Rect{x - 1, y - 1, x + width_, y + height_}
                 : Rect{x, y, x + width_ - 1, y + height_ - 1};
  shaded_ = shadow_ != 0;
  // Nothing lies above a window just shown: the screen is what it covers.
  if (save_background_)
    for (int r = 0; r < oh; ++r) s.read(ox, oy + r, &saved_[static_cast<size_t>(r) * ow], ow);
  // The background has to be read by now, because w_updatew paints over it. Linking leaves above_
  // null, so this first paint goes straight to the screen.
  link_on_top();
  w_updatew();
  return 1;
}

int ventana::w_explodew(int x, int y) { return w_showw(x, y); }

void ventana::w_hidew() {
  open_ = 0;
  // unlink clears above_, so the window that was next above is remembered here for the restore
  // below.
  const ventana* upper = above_;
  const bool was_linked = linked_;
  unlink();
  if (save_background_) {
    if (!ok_ || !saved_) return;
    plat::Screen& s = plat::screen();
    {
      plat::ScreenBatch batch;
      for (int r = 0; r < saved_h_; ++r) {
        const int row = saved_y_ + r;
        const plat::Cell* cells = &saved_[static_cast<size_t>(r) * saved_w_];
        // A row that no upper window touches is written in one go; otherwise each cell goes
        // through place, which also updates the backgrounds kept by the windows above.
        if (!meets_from(upper, Rect{saved_x_, row, saved_x_ + saved_w_ - 1, row})) {
          s.write(saved_x_, row, cells, saved_w_);
          continue;
        }
        for (int i = 0; i < saved_w_; ++i) place(upper, saved_x_ + i, row, cells[i]);
      }
    }
    saved_.reset();
  } else if (was_linked) {
    // Nothing was kept beneath: the windows below paint again what this one covered.
    const Rect area = covers_;
    plat::ScreenBatch batch;
    // Painting runs bottom to top so that higher windows end up over lower ones. It stops at
    // upper, since the windows from there on were never covered by this one.
    for (ventana* w = bottom_shown_; w && w != upper; w = w->above_) {
      if (!w->covers_.meets(area)) continue;
      // Without this reset, paint would skip the frame and shadow and restore only the interior
      // and titles.
      w->frame_drawn_ = 0;
      w->paint(area);
    }
  }
  if (forcecursor_ || cursor_moved_) plat::screen().set_cursor(saved_cursor_x_, saved_cursor_y_);
}

// Paints nothing itself; the next paint draws the frame and shadow again.
void ventana::w_redraw() { frame_drawn_ = 0; }

void ventana::draw_title(const char* title, int column, int attribute, int row, int& from,
                         int& to) {
  from = to = 0;
  int len = static_cast<int>(std::strlen(title));
  int w = len + 2;
  if (len == 0 || !(2 < w && w < width_)) return;
  // A column that doesn't fit means centring. With width_ 20 and a title of 4 characters, w is 6
  // and the text starts at left_ + 8, with blanks at left_ + 7 and left_ + 12; from and to become
  // left_ + 7 and left_ + 13.
  int first = (column >= 1 && column + w <= width_) ? left_ + column : left_ + width_ / 2 - w / 2 + 1;
  from = first - 1;
  to = from + w;
  put_cell(from, row, ' ', attribute);
  for (int i = 0; i < len; ++i)
    put_cell(first + i, row, static_cast<unsigned char>(title[i]), attribute);
  put_cell(first + len, row, ' ', attribute);
}

void ventana::link_on_top() {
  if (linked_) unlink();
  below_ = top_shown_;
  above_ = nullptr;
  if (top_shown_) top_shown_->above_ = this;
  else bottom_shown_ = this;
  top_shown_ = this;
  linked_ = true;
}

void ventana::unlink() {
  if (!linked_) return;
  if (below_) below_->above_ = above_;
  else bottom_shown_ = above_;
  if (above_) above_->below_ = below_;
  else top_shown_ = below_;
  below_ = above_ = nullptr;
  linked_ = false;
}

ventana::Cover ventana::cover_at(int col, int row) const {
  if (!covers_.has(col, row)) return Cover::none;
  if (body_.has(col, row)) return Cover::hides;
  // The shadow is offset by one cell. For a body from (4, 2) to (15, 7) it takes column 16 in rows
  // 3 to 8 and row 8 in columns 5 to 15, so (16, 2) and (4, 8) show through.
  if (shaded_ && ((col == body_.x1 + 1 && row > body_.y0 && row <= body_.y1 + 1) ||
                  (row == body_.y1 + 1 && col > body_.x0 && col <= body_.x1)))
    return Cover::shades;
  return Cover::shows_through;
}

bool ventana::meets_from(const ventana* from, const Rect& area) {
  for (const ventana* u = from; u; u = u->above_)
    if (u->covers_.meets(area)) return true;
  return false;
}

void ventana::place(const ventana* from, int col, int row, plat::Cell c) {
  for (const ventana* u = from; u; u = u->above_) {
    const Cover k = u->cover_at(col, row);
    if (k == Cover::none) continue;
    // Saved before any shading, so that hiding u later brings back the unshaded cell.
    if (u->saved_)
      u->saved_[static_cast<size_t>(row - u->saved_y_) * u->saved_w_ + (col - u->saved_x_)] = c;
    if (k == Cover::hides) return;
    if (k == Cover::shades) c.attr = kShadowAttr;
  }
  plat::screen().write_cell(col, row, c);
}

// Finds what lies under this window's shadow. Its own background comes first; failing that, the
// nearest window above that covers the cell holds it, and the screen is the last resort.
plat::Cell ventana::beneath(int col, int row) const {
  if (saved_ && covers_.has(col, row))
    return saved_[static_cast<size_t>(row - saved_y_) * saved_w_ + (col - saved_x_)];
  for (const ventana* u = above_; u; u = u->above_) {
    if (u->cover_at(col, row) == Cover::none) continue;
    if (u->saved_)
      return u->saved_[static_cast<size_t>(row - u->saved_y_) * u->saved_w_ + (col - u->saved_x_)];
    break;
  }
  return plat::screen().cell(col, row);
}

void ventana::put_cell(int col, int row, int ch, int attribute) {
  if (!paint_clip_.has(col, row)) return;
  const plat::Cell c{static_cast<std::uint8_t>(ch), static_cast<std::uint8_t>(attribute)};
  if (paint_covered_) place(above_, col, row, c);
  else plat::screen().write_cell(col, row, c);
}

void ventana::w_updatew() { paint(Rect{-kFar, -kFar, kFar, kFar}); }

void ventana::paint(const Rect& clip) {
  // With save_background_ set, painting without a saved copy would destroy cells that w_hidew
  // could not restore.
  if (!ok_ || !open_ || !painting_ || !cells_ || (save_background_ && !saved_)) return;
  plat::Screen& s = plat::screen();
  plat::ScreenBatch batch;
  bool framed = border_ != 3;
  int ox0 = framed ? left_ - 1 : left_;
  int oy0 = framed ? top_ - 1 : top_;
  int ox1 = framed ? right_ : right_ - 1;  // last column of the outer rectangle
  int oy1 = framed ? bottom_ : bottom_ - 1;
  paint_clip_ = clip;
  // Most paints have nothing above them and go straight to the screen.
  paint_covered_ = meets_from(above_, Rect{ox0, oy0, ox1 + 1, oy1 + 1});
  if (!frame_drawn_ && shadow_) {
    for (int r = oy0 + 1; r <= oy1 + 1; ++r) {
      plat::Cell c = beneath(ox1 + 1, r);
      put_cell(ox1 + 1, r, c.ch, kShadowAttr);
    }
    for (int col = ox0 + 1; col <= ox1; ++col) {
      plat::Cell c = beneath(col, oy1 + 1);
      put_cell(col, oy1 + 1, c.ch, kShadowAttr);
    }
  }
  if (framed) {
    int t_from = 0, t_to = 0, b_from = 0, b_to = 0;
    // Titles come before the frame because they yield the column ranges that the border loop must
    // leave alone. They are drawn on every paint, the border only while frame_drawn_ is 0.
    if (top_title_[0]) draw_title(top_title_, top_title_x_, top_title_attr_, top_ - 1, t_from, t_to);
    if (bottom_title_[0])
      draw_title(bottom_title_, bottom_title_x_, bottom_title_attr_, bottom_, b_from, b_to);
    if (border_ < 1 || border_ > 5) window_fatal("Valor de borde erroneo.");
    const Glyphs& g = kGlyphs[border_ - 1];
    if (!frame_drawn_) {
      int b = border_attr_ & 0xFF;
      int light = b, dark = b;
      if (border_ == 5) {
        // Both edges keep the background colour: for b = 0x17, light is 0x19 and dark is 0x18,
        // which gives a raised look.
        light = (b & 0xF0) | ((b & 0xF0) / 16 + 8);
        dark = (b & 0xF0) | 0x08;
      }
      put_cell(left_ - 1, top_ - 1, g.tl, light);
      put_cell(right_, top_ - 1, g.tr, dark);
      put_cell(left_ - 1, bottom_, g.bl, light);
      put_cell(right_, bottom_, g.br, dark);
      for (int col = left_; col < right_; ++col) {
        if (frame_cell_free(col, t_from, t_to)) put_cell(col, top_ - 1, g.h, light);
        if (frame_cell_free(col, b_from, b_to)) put_cell(col, bottom_, g.h, dark);
      }
      for (int r = top_; r < bottom_; ++r) {
        put_cell(left_ - 1, r, g.v, light);
        put_cell(right_, r, g.v, dark);
      }
      if (asterisc_) put_cell(left_ + 2, bottom_, 15, b);
    }
  }
  const int x0 = left_ > clip.x0 ? left_ : clip.x0;
  const int x1 = right_ - 1 < clip.x1 ? right_ - 1 : clip.x1;
  for (int r = 0; r < height_ && x0 <= x1; ++r) {
    const int row = top_ + r;
    if (row < clip.y0 || row > clip.y1) continue;
    // Starts at the first column inside the clip: with left_ 10 and clip.x0 12, at the third cell
    // of the row.
    const plat::Cell* cells = &cells_[static_cast<size_t>(r) * width_ + (x0 - left_)];
    if (!paint_covered_ || !meets_from(above_, Rect{x0, row, x1, row})) {
      s.write(x0, row, cells, x1 - x0 + 1);
      continue;
    }
    for (int col = x0; col <= x1; ++col) place(above_, col, row, cells[col - x0]);
  }
  frame_drawn_ = 1;
  if (forcecursor_) s.set_cursor(left_ + cursor_x_, top_ + cursor_y_);
}
