// The setup program's own thirteen colours; not the mailer's, not in SETUP.QZ.
#pragma once

struct SetupColours {
  int desktop;    // the background window
  int form;       // menus, pull-downs, list forms, entry boxes
  int selection;  // the selected item of a menu
  int banner;     // banner line and status line
  int question;   // questions and the information box
  int line;       // the two double lines of the background
  int editor;     // the full-screen text editors
  int help;       // the help line of menus
  int timed;      // timed_notice_box
  int error;      // error boxes and question_box
  int preview;    // the colour preview
  int left_menu;  // a menu left open beneath another
  int password;   // password windows
};

extern SetupColours setup_colours;

// Replaces the colours by their monochrome values ("/m"), before anything is drawn.
void use_monochrome_colours();
