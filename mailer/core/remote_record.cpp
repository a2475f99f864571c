#include "mailer/core/remote_record.h"

_RemoteInfo remote;
