// Steps that the placed and the answered session share.
#pragma once

// Sends the work queued for each of the remote's addresses, in the order of its
// list, and for the points behind each (those in the NO-ROUTE-BOSS list stay
// queued). 0 when the session broke off; every failure is logged with
// "TRANSMIT_ERROR", a failure at one of the addresses themselves only when
// log_address_failure is set.
int send_remote_work(bool log_address_failure);

// The operators' chat after the transfers, when they chatted during the last 20
// seconds and the remote takes part in chats.
void session_chat();
