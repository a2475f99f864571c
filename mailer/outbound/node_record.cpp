/*
 * Holds the one shared node record, zeroed at program start.
 */
#include "mailer/outbound/node_record.h"

_NodeRecord node_record;
