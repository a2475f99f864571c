// Decimal numbers for addresses and keys, written without snprintf: the
// compiler writes several for every list line.
#include "nodecomp/compiler.h"

namespace nc {

char* put_decimal(char* out, long value, int width) {
  unsigned long u = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  if (value < 0) {
    *out++ = '-';
    --width;
  }
  for (int i = n; i < width; ++i) *out++ = '0';
  while (n > 0) *out++ = digits[--n];
  *out = 0;
  return out;
}

}  // namespace nc
