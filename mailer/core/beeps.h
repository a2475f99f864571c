// Warning sounds and tunes.
#pragma once

void beep_short();
void beep_long();
void beep_three_short();
void beep_three_long();
void beep_sos();
// Byte pairs up to a zero byte: the frequency in tens of hertz, the time in ms.
void play_tune(const unsigned char* notes);
