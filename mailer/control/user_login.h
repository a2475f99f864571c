// Who sits at the keyboard before terminal mode: the rights of the chosen user.
#pragma once

// The rights word of the user (RIGHT_*), 255 for user 0 with all rights; 0 for
// none (no valid user, a wrong password or Esc).
int user_login();
