// The top row of the main screen: product, address, line, date and time.
#pragma once

void title_line();
