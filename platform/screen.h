// The text screen: a grid of cells, each a code-page-437 character and a colour
// attribute (low nibble foreground, high nibble background, CGA colour order,
// bit 7 blink). The windows read and write the grid; a back end shows it. The
// grid is the truth: nothing is ever read back from the terminal.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

enum class CursorShape { off, normal, block };

// What shows the grid. The terminal back end draws the cells that changed since
// its last drawing; the headless one shows nothing.
class ScreenBackend {
 public:
  virtual ~ScreenBackend() = default;
  virtual bool colour() const = 0;
  virtual void draw(const std::vector<Cell>& cells, int cols, int rows, int cursor_col,
                    int cursor_row, CursorShape shape) = 0;
  // Leaves full-screen mode so that console text stays readable; the next
  // drawing brings it back.
  virtual void suspend() = 0;
  // One key from the keyboard as a key code; false when none is waiting (when
  // block is set: when the keyboard cannot deliver one).
  virtual bool read_key(std::uint16_t& key, bool block) = 0;
};

class Screen {
 public:
  Screen(int cols, int rows, std::unique_ptr<ScreenBackend> backend);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  int cols() const { return cols_; }
  int rows() const { return rows_; }
  // False on a terminal without colours (the windows then run in mode 7).
  bool colour() const { return backend_->colour(); }
  bool is_terminal() const { return terminal_; }

  // A cell; outside the grid a blank in attribute 0x07.
  Cell cell(int col, int row) const;
  // Reads count cells of one row from col; cells outside the grid come back blank.
  void read(int col, int row, Cell* out, int count) const;
  // Writes count cells of one row from col; what lies outside the grid is dropped.
  void write(int col, int row, const Cell* cells, int count);
  void write_cell(int col, int row, Cell c) { write(col, row, &c, 1); }

  void set_cursor(int col, int row);
  int cursor_col() const { return cursor_col_; }
  int cursor_row() const { return cursor_row_; }
  void set_cursor_shape(CursorShape shape);
  CursorShape cursor_shape() const { return shape_; }

  // The characters of a row as code-page-437 bytes (tests).
  std::string text(int row) const;

  // Writes inside a batch are shown together when the outermost batch ends.
  void begin_batch() { ++batch_; }
  void end_batch();

  void suspend() { backend_->suspend(); }
  // Draws the whole grid again (another program had the terminal meanwhile).
  void resume() {
    dirty_ = true;
    present();
  }
  // A key from the back end; none once the screen is closed for good, since
  // reading would bring the full screen back. A look without waiting that comes
  // within 2 ms of one that found nothing finds nothing without asking.
  bool read_key(std::uint16_t& key, bool block);
  ScreenBackend& backend() { return *backend_; }

 private:
  static constexpr std::int64_t kLookAgainMs = 2;

  void present();

  int cols_;
  int rows_;
  bool terminal_ = false;
  std::vector<Cell> cells_;
  int cursor_col_ = 0;
  int cursor_row_ = 0;
  CursorShape shape_ = CursorShape::normal;
  int batch_ = 0;
  bool dirty_ = true;
  std::unique_ptr<ScreenBackend> backend_;
  friend Screen& screen();
  friend void screen_close();
  friend void use_headless_screen(int, int);
  bool closed_ = false;
  bool looked_empty_ = false;
  std::int64_t empty_look_ms_ = 0;
};

// The smallest terminal the screens are laid out for.
constexpr int kMinScreenCols = 80;
constexpr int kMinScreenRows = 24;

// The screen, opened on first use: on the terminal when standard input and
// output are terminals that the terminal library knows, headless otherwise. On
// the terminal the terminal's size, at least 80 x 24; headless 80 x 25.
Screen& screen();

// False, after telling on standard error what size the program needs, when
// standard output is a terminal smaller than 80 x 24; true otherwise (also when
// the size cannot be known). For programs to call before the screen opens.
bool terminal_fits(const char* program);

// True once the screen has been opened (the console is then in full-screen mode).
bool screen_open();

// Replaces the screen by a headless one of the given size (tests).
void use_headless_screen(int cols = 80, int rows = 25);

// Leaves full-screen mode for console text; drawing again brings it back.
void screen_suspend();

// Brings full-screen mode back at once, every cell drawn anew: for the end of a
// program that had the terminal. Nothing when no screen is open.
void screen_resume();

// Ends full-screen mode for good (exit paths); the grid stays for later reads.
void screen_close();

// Shows the writes of its life in one drawing.
class ScreenBatch {
 public:
  ScreenBatch() : s_(screen()) { s_.begin_batch(); }
  ~ScreenBatch() { s_.end_batch(); }
  ScreenBatch(const ScreenBatch&) = delete;
  ScreenBatch& operator=(const ScreenBatch&) = delete;

 private:
  Screen& s_;
};

// The terminal back end, or null when the terminal cannot be used; cols and rows
// receive its size.
std::unique_ptr<ScreenBackend> open_terminal_backend(int& cols, int& rows);
std::unique_ptr<ScreenBackend> make_headless_backend();

}  // namespace plat
