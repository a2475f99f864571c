// A log line formatted as printf does, cut to the 127 characters a log line holds.
#pragma once

[[gnu::format(printf, 2, 3)]] void log_fmt(char marker, const char* format, ...);
