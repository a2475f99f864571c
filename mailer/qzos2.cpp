/*
 * Passes the command line to qz_main; should that return, the exit code is 0.
 */
#include "mailer/control/startup.h"

int main(int argc, char** argv) { qz_main(argc, argv); }
