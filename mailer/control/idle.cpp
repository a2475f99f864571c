/*
 * Gives waiting loops one shared step: poll chat, then pause briefly.
 */
#include "mailer/control/idle.h"

#include "support/timers.h"

void (*chat_hook)() = nullptr;

void idle_hook() {
  if (chat_hook) chat_hook();
  qz_delay(1);
}

void idle_yield() { idle_hook(); }
