// One idle step of every waiting loop of the mailer.
#pragma once

// Installed by a transfer for its life: the keyboard and chat poll.
extern int (*chat_hook)();

// Runs the chat hook when one is installed, then sleeps 1 ms.
void idle_yield();
// The same step under the name the line and session code use.
void idle_hook();
