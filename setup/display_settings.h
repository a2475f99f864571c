// The mailer's function-key programs, screen saver and colours.
#pragma once
#include <cstdint>

void colour_menu();
void colours_preset_blue();
void colours_preset_black();
void colours_screen();
// The colour word's final value, after the picker has shown and stored its
// choices (Esc puts the first value back).
std::uint16_t colour_picker(int word);
void colour_preview();
void colour_preview_close();
void fkey_programs_screen();
void fkey_program_form(const char* key_name, int slot);
void screen_options_screen();
