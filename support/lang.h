// Language texts: screen and log texts are named by keys and looked up in a text
// file loaded once at start. A key missing from the file yields the key itself.
#pragma once

// 0 loaded; 1 no path, or the file cannot be opened; 2 out of memory.
int LoadResource(const char* path);

// The text of the key. A key not in the table comes back as itself (in a buffer
// that the next look-up rewrites); before a load every look-up yields "".
const char* GetResource(const char* key);

// Drops the loaded table (tests load several files in one process).
void UnloadResource();
