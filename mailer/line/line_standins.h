// STAND-INS for routines that other work owns and that have not landed yet: the
// keyboard and the daily statistics.
// Each does the least its callers need; when the real one lands, its callers
// switch to it and the stand-in goes.
#pragma once

namespace standin {

// Routines of other work.
// A waiting operator key, taken; 0 when none.
int operator_key();
void count_mail_call();
void count_human_call();

}  // namespace standin
