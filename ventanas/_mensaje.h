// The multi-line text editor: a doubly linked list of lines in its own window.
// Lines ended by the user or the file have a hard line end; lines made by word
// wrap are soft and are written back joined with the next line, so that a
// paragraph survives editing as one line of the file. The key loop edits, or
// only scrolls in view mode, and returns the extended keys it does not know.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "ventanas/ventana.h"

class _mensaje {
 public:
  // The width is cut to 256. Memory failure ends the program (error).
  _mensaje(int width, int height, int attribute);
  ~_mensaje();
  _mensaje(const _mensaje&) = delete;
  _mensaje& operator=(const _mensaje&) = delete;

  // "_mensaje: <text>" on the standard error stream, then the abnormal end.
  [[noreturn]] static void error(const char* text);

  // Puts a text in at the current line (its first line replaces the current
  // line's text). Does not set the changed flag.
  void loadtext(const char* text);
  // Every line's text, a line feed after each hard line end; 0 when a write failed.
  int graba(FILE* file);
  // What graba writes, as one text.
  std::string file_text();
  // All text with CR LF after each hard line end, for the caller to free();
  // null when memory fails.
  char* QueryText();
  int QueryNumLines() const;
  static FILE* Abre(const char* path, const char* mode);
  static void Cierra(FILE* file);

  int haschanged() const { return changed_; }
  void resetchange() { changed_ = 0; }
  int opendisp(int x, int y);
  int isopen() const { return win_->w_isopen(); }
  void sett(const char* title);
  void setshadow(int flag) { win_->w_setshadow(flag); }
  void setbordertype(int type) { win_->w_setborder(type); }
  using StatusFunc = void (*)(int column, int line, int changed, ventana* window);
  void set_status_window(ventana* window) { status_win_ = window; }
  void set_status_windowptr(ventana* window) { status_win_ = window; }
  // Called before every key read with the cursor column, line and changed flag.
  void set_status_func(StatusFunc function) { status_ = function; }
  // Lines loaded afterwards holding the character at or before the column take
  // the attribute.
  void SetSpecialChar(int character, int attribute, int last_column);
  void setrmargen(int column) { rmargin_ = column; }
  void seta(int attribute) { attr_ = attribute; }
  void update();

  // Mode 0 edits, any other views only; with one_key set, one key is handled.
  // Returns the key that ended the loop.
  int edit(int mode, int one_key);
  // Message 0 pushes the key back into the key reader and edits for that one
  // key; another message is returned unchanged.
  int sendmessage(int message, int key, int unused);

  void up();
  void down();
  void left();
  void right();
  void gobol();
  void goeol();
  void pgup();
  void pgdown();
  void gotoxy(int column, int line);

  void add(int character);
  void backspace();
  void del_char();
  void del_line();
  void createline();
  void toggle_ins();
  int show_ins() const { return insert_; }
  void wrap();

  int wherex() const { return col_; }
  int wherey() const { return line_; }
  int whereyv() const { return row_; }
  int wherexv() const { return xv_; }

 private:
  struct Line {
    Line* prev;
    char* text;  // owned; null for an empty line
    Line* next;
    unsigned char hard;  // 1: a line end follows in the saved text
    std::uint16_t attr;  // 0: the window's text attribute
  };
  static constexpr int kMaxWidth = 256;
  // Room for two full lines: joining keeps both before the wrap cuts them.
  static constexpr int kBufSize = 2 * kMaxWidth + 1;

  static char* copy_text(const char* text, size_t length);
  Line* new_line();
  Line* insert_after(Line* line);
  void remove_line(Line* line);
  void store();
  void load();
  void cut_column();
  int split_point(const char* text, int length) const;
  void wrap_keeping(int position);
  void join_previous();
  void draw_text(int row, const char* text, int attr);
  void draw_line(int row, const Line* line);
  void draw_from(const Line* line, int row);
  bool handle_key(int key, int mode);

  Line* first_ = nullptr;
  Line* last_ = nullptr;
  Line* cur_ = nullptr;
  char buf_[kBufSize] = {};
  int special_ = 0;
  int special_attr_ = 0;
  int special_col_ = 0;
  int changed_ = 0;
  int rmargin_;
  int insert_ = 1;
  int col_ = 0;
  int line_ = 0;
  int xv_ = 0;
  int row_ = 0;
  int height_;
  int width_;
  int attr_;
  char title_[50] = {};
  char pos_[24] = {};
  ventana* win_ = nullptr;
  StatusFunc status_ = nullptr;
  ventana* status_win_ = nullptr;

  static int shown_pos_len_;
  static int shown_changed_;
};
