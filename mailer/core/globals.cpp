#include "mailer/core/globals.h"

int task_number = -1;
char task_ext[EXT_COUNT][8];
char product_title[16];
_Options options;
char* gbuf = nullptr;
char* modem_line = nullptr;
_IndexFile* node_index = nullptr;
int day_start_minute = 0;
void (*cleanup_hook)() = nullptr;
