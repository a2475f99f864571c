// The modem's result lines while a call is being connected, shared by answering
// and dialling: detail lines before the connect line, the connect rate and text,
// and the operator's user-defined modem messages.
#pragma once
#include <cstddef>
#include <string>

class ModemReply {
 public:
  static constexpr std::size_t kLineSize = 500;

  void clear();
  // Appends a received byte (0xFF is line noise and dropped).
  void add(int c);
  bool has(const char* what) const;
  bool empty() const { return used_ == 0; }
  const char* text() const { return text_; }

  // A CARRIER, PROTOCOL or COMPRESSION line, or the connect reply.
  bool shows_connection() const;
  // At a line end after a sign of a connection: true for the connect line, which
  // sets the connect rate, the connect text and the session start, shows and logs
  // them, and caps the rate at the modem's; any other line is taken as a detail
  // and emptied.
  bool end_line();

  // Looks for the user-defined modem messages in the line while no value is kept;
  // each is acted on once per line. Logs the message (as the dialler or as the
  // answer routine words it), then its number. The action of the message found
  // (MSGACT_*), 0 for none; MSGACT_EXIT ends the program for errorlevels of 32 and
  // more and is then taken as none.
  int scan_messages(bool dialling);

 private:
  char text_[kLineSize + 1] = "";
  std::size_t used_ = 0;
  std::string details_;
  bool carrier_line_ = false;
  unsigned acted_ = 0;  // messages acted on in this line
};
