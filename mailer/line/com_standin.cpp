// STAND-IN until the serial line lands: the port calls of the fatal-error path.
// Weak, so that the real driver's definitions replace these when it is linked.
#include "mailer/line/com.h"

__attribute__((weak)) void dtr_off() {}
__attribute__((weak)) int deinit_drv() { return 0; }
