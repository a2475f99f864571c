// The serial port: what the line driver needs of a device, and how a port name
// becomes a device.
//
// "COMn" is the device named by the environment variable QZ_COMn when it is set,
// else /dev/ttySn-1. A pseudo-terminal may stand in for a modem line (the virtual
// modem of tools/vmodem presents one). It has no modem control lines, so:
//  - DTR off is output speed B0, the POSIX hang-up, which the modem end reads from
//    its master; DTR on restores the rate last set. Setting the rate while DTR is
//    off only records it.
//  - Carrier is what the modem end writes into the window-size record of the pair:
//    ws_xpixel 1 is carrier, 0 none (platform/pty.h writes it).
//  - The device is opened without becoming the controlling terminal, so changes of
//    that record raise no SIGWINCH here.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace plat {

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // The device as opened ("/dev/ttyS0", or the pseudo-terminal's name).
  virtual std::string path() const = 0;
  // True when the device is a pseudo-terminal (the convention above applies).
  virtual bool is_pty() const = 0;

  // Raw 8 data bits, no parity, 1 stop bit, receiver on, modem status ignored
  // for opening (CLOCAL). False on failure (errno).
  virtual bool set_line_8n1() = 0;
  // Sets the rate in bits per second; a rate the device has no setting for gets
  // the nearest setting it has (get_rate tells which). False on failure (errno).
  virtual bool set_rate(long bps) = 0;
  // The rate in effect, or -1 (errno).
  virtual long get_rate() = 0;
  // Hardware (RTS/CTS) and software (XON/XOFF both ways) flow control.
  virtual bool set_flow(bool rts_cts, bool xon_xoff) = 0;
  virtual bool get_flow(bool& rts_cts, bool& xon_xoff) = 0;
  // 1 for a UART with a receive FIFO (16550 and later), 0 for one without, -1 when
  // the device cannot tell (a pseudo-terminal, a USB adapter).
  virtual int fifo_uart() = 0;

  // Waits up to timeout_ms (-1: without limit) for bytes and takes what has come,
  // up to n. Returns the count, 0 on time-out or after interrupt_read, -1 on error
  // (errno).
  virtual long read(void* buf, std::size_t n, int timeout_ms) = 0;
  // Ends a read that waits, from another thread.
  virtual void interrupt_read() = 0;
  // Writes what the device takes within timeout_ms. Count, or -1 on error (errno).
  virtual long write(const void* buf, std::size_t n, int timeout_ms) = 0;

  // On raises DTR and RTS; off drops DTR only.
  virtual bool set_dtr(bool on) = 0;
  // 1 carrier, 0 none, -1 error.
  virtual int carrier() = 0;
  // Bytes written and not yet sent, bytes received and not yet read; -1 on error.
  virtual long output_queue() = 0;
  virtual long input_queue() = 0;
  virtual bool flush_input() = 0;
  virtual bool flush_output() = 0;
  // Resumes output held by a received XOFF.
  virtual bool restart_output() = 0;
  // Transmit status: bit 0x01 while output waits for CTS.
  virtual int status_bits() = 0;

  // The open device's descriptor, for another program that is handed the line
  // (it inherits it); -1 when the device has none.
  virtual int handle() const { return -1; }
  // Around such a program: lend keeps the line settings, take_back puts them
  // back, whatever the program left.
  virtual void lend() {}
  virtual void take_back() {}
};

// Opens a port by its system name ("COM1") and holds it alone (platform/port_lock.h).
// nullptr with errno on failure; the device path that was tried is stored in tried
// when given. A port that another live program holds fails with EBUSY and its
// process id in holder.
std::unique_ptr<SerialPort> open_serial(const std::string& name, std::string* tried = nullptr,
                                        long* holder = nullptr);

// The device path a name stands for (QZ_COMn or /dev/ttySn-1); empty for a name
// that is not "COM" and a number from 1.
std::string serial_device_path(const std::string& name);

// Tests put a scripted device behind open_serial; an empty function brings the
// system's devices back.
using SerialOpener = std::function<std::unique_ptr<SerialPort>(const std::string& name)>;
void set_serial_opener(SerialOpener opener);

class ScopedSerialOpener {
 public:
  explicit ScopedSerialOpener(SerialOpener opener) { set_serial_opener(std::move(opener)); }
  ~ScopedSerialOpener() { set_serial_opener(nullptr); }
  ScopedSerialOpener(const ScopedSerialOpener&) = delete;
  ScopedSerialOpener& operator=(const ScopedSerialOpener&) = delete;
};

}  // namespace plat
