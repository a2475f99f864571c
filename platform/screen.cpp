/*
 * Keeps the grid that the windows write to and hands it to a back end when it has changed. Writes
 * and cursor changes mark it dirty and call present, which draws unless a batch is open or the
 * screen is closed. screen() makes the one shared instance on first use and picks its back end. A
 * suspended screen comes back with the next drawing, while a closed one still accepts writes but
 * draws nothing more.
 */
#include "platform/screen.h"

#include "platform/clock.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace plat {
namespace {

// Its read_key returns false even when asked to block, so a caller waiting for a key gets control
// back at once.
class HeadlessBackend : public ScreenBackend {
 public:
  bool colour() const override { return true; }
  void draw(const std::vector<Cell>&, int, int, int, int, CursorShape) override {}
  void suspend() override {}
  bool read_key(std::uint16_t&, bool) override { return false; }
};

std::unique_ptr<Screen> the_screen;

void close_at_exit() { screen_close(); }

}  // namespace

std::unique_ptr<ScreenBackend> make_headless_backend() {
  return std::make_unique<HeadlessBackend>();
}

Screen::Screen(int cols, int rows, std::unique_ptr<ScreenBackend> backend)
    : cols_(cols), rows_(rows), cells_(static_cast<size_t>(cols) * rows), backend_(std::move(backend)) {}

Screen::~Screen() = default;

Cell Screen::cell(int col, int row) const {
  if (col < 0 || row < 0 || col >= cols_ || row >= rows_) return Cell{};
  return cells_[static_cast<size_t>(row) * cols_ + col];
}

void Screen::read(int col, int row, Cell* out, int count) const {
  for (int i = 0; i < count; ++i) out[i] = cell(col + i, row);
}

void Screen::write(int col, int row, const Cell* cells, int count) {
  if (row < 0 || row >= rows_) return;
  // Clipping is done cell by cell: with col -2 and count 5, cells[2] to cells[4] land in columns 0
  // to 2. Equal cells leave dirty_ alone, so rewriting the same text causes no drawing.
  for (int i = 0; i < count; ++i) {
    int c = col + i;
    if (c < 0 || c >= cols_) continue;
    Cell& dst = cells_[static_cast<size_t>(row) * cols_ + c];
    if (dst != cells[i]) {
      dst = cells[i];
      dirty_ = true;
    }
  }
  present();
}

void Screen::set_cursor(int col, int row) {
  if (col == cursor_col_ && row == cursor_row_) return;
  cursor_col_ = col;
  cursor_row_ = row;
  dirty_ = true;
  present();
}

void Screen::set_cursor_shape(CursorShape shape) {
  if (shape == shape_) return;
  shape_ = shape;
  dirty_ = true;
  present();
}

std::string Screen::text(int row) const {
  std::string s;
  for (int c = 0; c < cols_; ++c) s += static_cast<char>(cell(c, row).ch);
  return s;
}

bool Screen::read_key(std::uint16_t& key, bool block) {
  if (closed_) return false;
  if (block) return backend_->read_key(key, true);
  // A transfer looks for keys every few bytes; a terminal costs a system call a
  // look, so one that found nothing stands for the next couple of milliseconds.
  const std::int64_t now = clock().monotonic_ms();
  // After an empty look at 1000 a look at 1001 returns here and one at 1002 asks again. The last
  // test makes a clock that went backwards ask as well.
  if (looked_empty_ && now - empty_look_ms_ < kLookAgainMs && now >= empty_look_ms_) return false;
  if (backend_->read_key(key, false)) {
    looked_empty_ = false;
    return true;
  }
  looked_empty_ = true;
  empty_look_ms_ = now;
  return false;
}

void Screen::end_batch() {
  // An end without a begin leaves the depth at 0, so it cannot hold back later drawings.
  if (batch_ > 0) --batch_;
  present();
}

void Screen::present() {
  if (batch_ > 0 || !dirty_ || closed_) return;
  dirty_ = false;
  backend_->draw(cells_, cols_, rows_, cursor_col_, cursor_row_, shape_);
}

Screen& screen() {
  if (!the_screen) {
    int cols = 80, rows = 25;
    std::unique_ptr<ScreenBackend> b;
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) b = open_terminal_backend(cols, rows);
    bool terminal = b != nullptr;
    if (!b) {
      b = make_headless_backend();
      cols = 80;
      rows = 25;
    }
    // A terminal of 60 x 20 still gets a grid of 80 x 24, so the layouts keep their minimum size.
    the_screen = std::make_unique<Screen>(std::max(cols, kMinScreenCols),
                                          std::max(rows, kMinScreenRows), std::move(b));
    the_screen->terminal_ = terminal;
    if (terminal) std::atexit(close_at_exit);
  }
  return *the_screen;
}

bool terminal_fits(const char* program) {
  winsize ws{};
  if (!isatty(STDOUT_FILENO) || ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return true;
  // A size of 0 is a terminal that does not know its size.
  if (ws.ws_col == 0 || ws.ws_row == 0) return true;
  if (ws.ws_col >= kMinScreenCols && ws.ws_row >= kMinScreenRows) return true;
  std::fprintf(stderr, "%s needs a terminal of at least %d x %d characters; this one is %d x %d.\n",
               program, kMinScreenCols, kMinScreenRows, ws.ws_col, ws.ws_row);
  return false;
}

bool screen_open() { return the_screen != nullptr; }

void use_headless_screen(int cols, int rows) {
  // The old back end leaves full-screen mode before it is destroyed. References obtained from
  // screen() earlier, such as the one in a ScreenBatch, dangle after the replacement.
  screen_close();
  the_screen = std::make_unique<Screen>(cols, rows, make_headless_backend());
}

void screen_suspend() {
  if (the_screen) the_screen->suspend();
}

void screen_resume() {
  if (the_screen) the_screen->resume();
}

void screen_close() {
  // The closed_ test makes repeated calls harmless, as when the exit handler follows an explicit
  // close.
  if (!the_screen || the_screen->closed_) return;
  the_screen->suspend();
  the_screen->closed_ = true;
}

}  // namespace plat
