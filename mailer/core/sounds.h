// The waiting screen's signals: a chime once a minute, a ring pattern when a
// call is answered and a tone while personal netmail waits. Each plays only
// while both the configuration and the current event have sounds on.
#pragma once

void sound_minute();
void sound_ring();
void sound_mail();
