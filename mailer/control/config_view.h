// The configuration values that the log, the fatal-error routine, the message
// boxes and the title line read. Interim: the values live here until the
// configuration record lands; then these read it.
#pragma once
#include <cstdint>

// Log file name (SETUP.QZ 1111, "$TASK$" expanded); "" = no log file.
const char* cfg_log_file();
// Log mask (SETUP.QZ 11702).
std::uint16_t cfg_log_mask();
// Colour n: the word at SETUP.QZ 11112 + 2n.
std::uint16_t cfg_colour(int n);
// Packets path (SETUP.QZ 961), ending in a separator.
const char* cfg_packets_dir();
// The numbers of the main address.
void cfg_main_address(int& zone, int& net, int& node, int& point);

// Colours by their SETUP.QZ offset.
enum {
  COLOUR_TIME = 0,         // 11112
  COLOUR_DATE = 1,         // 11114
  COLOUR_LOG_TEXT = 7,     // 11126
  COLOUR_LOG_TIME = 8,     // 11128
  COLOUR_TITLE = 9,        // 11130
  COLOUR_MESSAGE_BOX = 18, // 11148
};

// Settings for tests until the configuration record lands.
void cfg_set_log(const char* file, std::uint16_t mask);
void cfg_set_packets_dir(const char* dir);
void cfg_set_main_address(int zone, int net, int node, int point);
