// The list of files received in the last session.
#pragma once

enum { FILEINFO_PACKET = 1, FILEINFO_ECHOMAIL = 2, FILEINFO_OTHER = 4 };

// FILEINFO_* flags of the files on the list, 0 when there is no list; the list
// is deleted.
int read_fileinfo();
