#include "layouts/scramble.h"

// Each byte becomes its negative modulo 256: an involution that keeps 0 as 0 and
// maps every other byte to a non-zero one (0x80 alone maps to itself).
char* scramble_string(char* text) {
  if (!text) return text;
  for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p)
    *p = static_cast<unsigned char>(256 - *p);
  return text;
}
