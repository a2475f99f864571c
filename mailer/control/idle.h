// One idle step of every waiting loop of the mailer.
#pragma once

// Installed during transfers (the keyboard and chat poll); null otherwise.
extern void (*chat_hook)();

// Calls the chat hook when one is installed, then sleeps 1 ms.
void idle_hook();
// The same step under the main cycle's name.
void idle_yield();
