// STAND-INS: see line_standins.h.
#include "mailer/line/line_standins.h"

namespace standin {

// No operator keys yet: none is ever waiting.
int operator_key() { return 0; }

void count_mail_call() {}
void count_human_call() {}

}  // namespace standin
