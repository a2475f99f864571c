// The packer: the netmail of the cursor task into one new packet for the session.
#pragma once

// Path of the new packet (static buffer); "" when the task has messages but none
// was packed (no file is left); null when there is no cursor task, the task has no
// messages, or no packet could be made.
const char* pack_netmail();
