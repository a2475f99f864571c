// STAND-INS: see operator_standins.h.
#include "mailer/control/operator_standins.h"

#include "mailer/control/config.h"
#include "support/timers.h"
#include "ventanas/ventana.h"

namespace standin {

namespace {

constexpr int kNotAvailableS = 2;
constexpr std::size_t kNotAvailableLongest = 60;  // fits the screen

// Shown for a while without reading keys, so that keys typed ahead stay for
// the screens that follow.
void not_available(const std::string& what) {
  called.push_back(what);
  std::string text = "Not available yet: " + what;
  if (text.size() > kNotAvailableLongest) text.resize(kNotAvailableLongest);
  int width = static_cast<int>(text.size()) + 6;
  ventana box(width, 3, nullptr, nullptr, colour_table[CLR_MESSAGE_BOX], 1);
  box.w_putsxy(3, 1, text.c_str());
  box.w_showw((ventana::w_getmaxcol() - width) / 2, 10);
  qz_delay(kNotAvailableS * 1000);
}

}  // namespace

std::vector<std::string> called;

void job_editor() { not_available("job_editor"); }

}  // namespace standin
