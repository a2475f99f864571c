// One node of a routing list of the current event: an address, a mask or a word
// of the routing file.
#pragma once

struct _PatternNode {
  char text[50];           // up to 49 characters
  unsigned char scan_mark;  // for the netmail scan; 0 when loaded
  _PatternNode* next;
};
