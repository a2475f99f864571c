/*
 * Answers the faults and signals that the platform hands to exception_handler. A read or write
 * fault at a known address is written out by trap_report and then ends the program in fatal_stop,
 * as do Ctrl-C and Ctrl-Break. Other cases return continue_search, leaving the outcome to the
 * platform. fatal_stop itself unhooks the handler partway through its wait.
 */
#include "mailer/core/exception.h"

#include <cstdio>
#include <cstring>

#include "mailer/core/fatal.h"
#include "platform/console.h"
#include "platform/screen.h"
#include "platform/signals.h"

// The report object is destroyed when this returns, which matters because fatal_stop, called next,
// never comes back to run destructors.
void trap_report(const plat::ExceptionReport& report, const plat::ContextRecord* context) {
  plat::FaultReport trap("TRAP.TXT");
  char buf[256];
  trap.put("** Access violation! (PageFault) **\r\n");
  std::snprintf(buf, sizeof buf, "** Error trying to %s\r\n\n",
                report.access == 2 ? "WRITE memory" : "READ memory");
  trap.put(buf);
  std::snprintf(buf, sizeof buf, "Address of fault: 0x%08lX\r\n\n",
                static_cast<unsigned long>(report.address));
  trap.put(buf);
  trap.put("Register info:\r\n");
  trap.put("--------------------------------\r\n");
  if (context) {
    const plat::ContextRecord& c = *context;
    // %llx takes unsigned long long, which std::uint64_t need not be, so the values are cast.
    auto reg = [&](std::uint64_t v) { return static_cast<unsigned long long>(v); };
    // Control and integer registers come as separate groups, and a group whose flag is unset is
    // skipped. With prefix 'E' and digits 8, an ip of 0x1234 prints as EIP with the offset
    // 00001234.
    if (c.control) {
      std::snprintf(buf, sizeof buf, "CS:%cIP %04x:%0*llx  SS:%cSP %04x:%0*llx\r\n", c.prefix,
                    c.cs, c.digits, reg(c.ip), c.prefix, c.ss, c.digits, reg(c.sp));
      trap.put(buf);
    }
    if (c.integer) {
      std::snprintf(buf, sizeof buf, "%cAX:%0*llx %cBX:%0*llx %cCX:%0*llx\r\n", c.prefix, c.digits,
                    reg(c.ax), c.prefix, c.digits, reg(c.bx), c.prefix, c.digits, reg(c.cx));
      trap.put(buf);
      std::snprintf(buf, sizeof buf, "%cDX:%0*llx %cSI:%0*llx %cDI:%0*llx\r\n", c.prefix, c.digits,
                    reg(c.dx), c.prefix, c.digits, reg(c.si), c.prefix, c.digits, reg(c.di));
      trap.put(buf);
    }
    trap.put("\r\n");
  } else {
    trap.put("No se pudo recoger información de los registros!\r\n");
    trap.put("(PCONTEXTRECORD = NULL)\r\n");
  }
}

plat::ExceptionAnswer exception_handler(const plat::ExceptionReport& report,
                                        const plat::ContextRecord* context) {
  if (report.kind == plat::ExceptionKind::access_violation) {
    // A fault of another access kind, or without a known address, gets neither report nor stop and
    // falls through to continue_search.
    if ((report.access == 1 || report.access == 2) && report.address != plat::kUnknownAddress) {
      trap_report(report, context);
      char text[128];
      std::snprintf(text, sizeof text, "Access violation at address: 0x%08lX\n****** Check TRAP.TXT ",
                    static_cast<unsigned long>(report.address));
      fatal_stop(text);
    }
    return plat::ExceptionAnswer::continue_search;
  }
  if (report.kind == plat::ExceptionKind::signal) {
    if (report.signal == plat::kSignalCtrlBreak || report.signal == plat::kSignalCtrlC)
      fatal_stop("Aborted by user");
    plat::screen_close();
    char buf[128];
    // Console text is in the code page: 0xA4 is n with tilde, 0xA3 u and 0xA2 o with acute.
    plat::console_write_raw("\n                                                     \n");
    // The literal is split after \xa4 because a hex escape takes in the hex digits that follow it,
    // and the a of "al" is one.
    plat::console_write_raw("    Se ha recibido una se\xa4" "al de otro proceso...        \n");
    std::snprintf(buf, sizeof buf, "El n\xa3" "mero es: %08lx                               \n",
                  static_cast<unsigned long>(report.signal));
    plat::console_write_raw(buf);
    plat::console_write_raw("Correspondiente a la se\xa4" "al XCPT_SIGNAL_KILLPROC        \n");
    plat::console_write_raw("Salida del programa a petici\xa2" "n de otro proceso.        \n");
    return plat::ExceptionAnswer::continue_search;
  }
  return plat::ExceptionAnswer::continue_search;
}

void install_exception_handler() { plat::set_exception_handler(exception_handler); }

void remove_exception_handler() { plat::set_exception_handler(nullptr); }
