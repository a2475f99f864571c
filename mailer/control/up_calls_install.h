// The mailer's top lends its calls to the layers below (see mailer/core/up_calls.h).
#pragma once

void install_up_calls();
