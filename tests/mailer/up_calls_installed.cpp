// The tests run the lower layers as the mailer does: with the top's calls lent.
#include "mailer/control/up_calls_install.h"

namespace {
const bool installed = (install_up_calls(), true);
}  // namespace
