// STAND-INS: see operator_standins.h.
#include "mailer/control/operator_standins.h"

namespace standin {

void free_phone_tables() {}

}  // namespace standin
