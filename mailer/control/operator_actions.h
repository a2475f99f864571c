// The operator's actions on the waiting screen, shared by the hot keys and the
// operator menu. None reports a result: each starts a program and asks the main
// cycle to restart, or opens a screen, or changes the outbound queue.
#pragma once

void run_nodelist_compiler();
void run_editor();
void run_setup();
void run_shell();
[[noreturn]] void user_exit();
// Initialises the modem again; a failure is logged and the mailer goes on.
void reinit_modem();
// The main cycle rescans the netmail folder; keys typed ahead are dropped.
void request_rescan();
void menu_terminal();
void request_files();
void send_files();
void show_outbound_history();
void show_inbound_history();
void open_job_editor();
// The main-address chooser; a new main address means a rescan.
void select_main_aka();
void show_node_password();
// Queues a poll of a node that the call scheduler makes within 5 seconds.
void forced_poll();
// The list of the 24 function-key programs.
void show_hot_keys();
