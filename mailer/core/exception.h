// The process's exception handler: access violations leave a report in
// TRAP.TXT and stop; Ctrl-C and Ctrl-Break stop; a kill request is noted on the
// console and ends the process as the system ends it.
#pragma once
#include "platform/signals.h"

plat::ExceptionAnswer exception_handler(const plat::ExceptionReport& report,
                                        const plat::ContextRecord* context);
// Registers the handler for the main thread (the calling one).
void install_exception_handler();
void remove_exception_handler();
// Appends the report of an access violation to TRAP.TXT.
void trap_report(const plat::ExceptionReport& report, const plat::ContextRecord* context);
