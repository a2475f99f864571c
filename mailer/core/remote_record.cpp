/*
 * Holds the one session record, all zero until something fills it.
 */
#include "mailer/core/remote_record.h"

#include "mailer/core/line_state.h"

_RemoteInfo remote;
int session_direction = 0;
