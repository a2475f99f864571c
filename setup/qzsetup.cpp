/*
 * Hands the command line to setup_main, which ends the process itself.
 */
#include "setup/setup_program.h"

int main(int argc, char** argv) { setup_main(argc, argv); }
