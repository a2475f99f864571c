// Small pieces shared by the operator screens of the outbound subsystem: a window
// that destroys itself, and output of texts that come from outside (messages,
// nodelists, directories) cut to the window and with control characters shown
// as blanks, so that an escape byte in them can never change a colour.
#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include "ventanas/ventana.h"

// Sets the window library's key time-out while a dialog runs, and restores the
// old one on every way out.
class KeyTimeout {
 public:
  explicit KeyTimeout(int seconds) : saved_(ventana::w_querytimeout()) {
    ventana::w_settimeout(seconds);
  }
  ~KeyTimeout() { ventana::w_settimeout(saved_); }
  KeyTimeout(const KeyTimeout&) = delete;
  KeyTimeout& operator=(const KeyTimeout&) = delete;

 private:
  int saved_;
};

struct WindowCloser {
  void operator()(ventana* w) const { DestruyeVentana(w); }
};
using WindowPtr = std::unique_ptr<ventana, WindowCloser>;

// A window that saves the screen beneath it; null when it cannot be made.
WindowPtr make_window(int width, int height, const char* title, int attribute);
// The same without border and shadow.
WindowPtr make_plain_window(int width, int height, int attribute);

// The attribute of colour n of the configuration's table.
int colour(int n);

// At most max characters of the text (of a field that may lack its NUL), with
// control characters as blanks.
std::string shown_text(const char* text, std::size_t max = 255);
// A nodelist text as shown: as shown_text, and its underscores as blanks.
std::string shown_list_text(const char* text);

// The text at column x of a row, cut at the window's right edge.
void put_cut(ventana* w, int x, int row, const std::string& text);
// The text centred on a row, cut to the window's width.
void put_centred(ventana* w, int row, const std::string& text);
// The same for the program's own texts (language texts, and what is formatted
// from them), written as they stand: their colour escapes work.
void put_centred_as_is(ventana* w, int row, const char* text);
// A node window's row of dial string and flags, " %-28s %34s". Flags longer
// than their 34 columns go on in those columns on the rows below, broken after
// a comma, as far as the window has rows; what is left then is cut at the edge.
void put_dial_and_flags(ventana* w, int row, const std::string& dial, const std::string& flags);
