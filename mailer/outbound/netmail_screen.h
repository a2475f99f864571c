// The three windows of the netmail screens: the header panel on the top six
// rows, the editor below it and the status line on the last row.
#pragma once
#include <memory>

#include "mailer/outbound/outbound_ui.h"
#include "ventanas/_mensaje.h"

class NetmailScreen {
 public:
  // The status function gets the status line's window.
  explicit NetmailScreen(_mensaje::StatusFunc status);
  NetmailScreen(const NetmailScreen&) = delete;
  NetmailScreen& operator=(const NetmailScreen&) = delete;

  bool ok() const { return panel_ && status_ && editor_; }
  ventana* panel() { return panel_.get(); }
  _mensaje& editor() { return *editor_; }

  // The status line's text, written from column 1.
  static void show_status(ventana* w, const char* text);

 private:
  WindowPtr panel_;
  WindowPtr status_;
  std::unique_ptr<_mensaje> editor_;
};
