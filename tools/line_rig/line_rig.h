// What the line test rigs share: the start-up the mailer does before its line
// code runs, the line's port, and the waits for the modem's words.
#pragma once
#include <memory>

class LineRig {
 public:
  // Loads the language texts, gives the modem code the buffers start-up gives
  // it and takes the line of $TASK. name starts the rig's messages.
  explicit LineRig(const char* name);
  ~LineRig();
  LineRig(const LineRig&) = delete;
  LineRig& operator=(const LineRig&) = delete;

  // Reads the configuration of $QZ; false, told on stderr, when there is none.
  bool configure();
  // Opens the line's port and raises DTR; false, told on stderr, when it cannot
  // be opened. The port closes with the rig.
  bool open_port();
  // Waits for the rings the configuration asks for; false, logged, when no call
  // comes.
  bool wait_for_call();
  // Dials the number and waits for the modem's connect; false, logged, when
  // none comes.
  bool dial(const char* number);
  // Logs "<name>: <what> result <result>".
  void log_result(const char* what, int result) const;

 private:
  const char* name_;
  std::unique_ptr<char[]> general_;
  std::unique_ptr<char[]> modem_text_;
  bool port_open_ = false;
};

// The remote as known before the handshake: nothing but the called address.
void set_called_address(const char* address);
