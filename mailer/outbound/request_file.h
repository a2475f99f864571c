// The outgoing request file of a system: one requested name per line, with its
// password after " !", in the Packets path under the system's net and node.
#pragma once

// Writes the cursor task's requests to its request file, oldest first; the
// file's path (static buffer), or null when there is no cursor task or request,
// or when the file could not be written (logged; the file stays as it was).
const char* build_request_file();
// Appends one line to the address's request file; its path (static buffer), or
// null when it could not be written (logged; the file stays as it was).
const char* FillReqFile(const char* address, const char* line);
// "%s%04X%04X.REQ" in the Packets path for the address (static buffer).
const char* request_file_name(const char* address);
