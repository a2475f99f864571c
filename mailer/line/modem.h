// Modem commands: the command-string language, command and reply, initialisation.
//
// In a command string '|' sends CR, '.' sends CR and waits 1 s, '~' waits 1 s,
// "{}" empties the input, "{name}" sends the file name (from the main directory
// unless it names a directory), "{{", "{." and "{|" send the second character.
#pragma once

void modem_send_string(const char* string);
void modem_send_file(const char* name);
// 1 when the modem answered (or there is nothing to do), 0 when it did not.
int modem_command(const char* command);
// 1 when at least one init string was answered (or the line is direct).
int init_modem();
// The operator's keyboard between the tries of the initialisation: installed by
// the waiting screen while it exists, null otherwise.
void set_init_keyboard(void (*handler)());
