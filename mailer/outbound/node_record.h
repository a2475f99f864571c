// The current node record: the nodelist entry of the system about to be called
// or being asked about, filled by the nodelist look-up (getphone.h).
#pragma once
#include <cstdint>

// Kept in memory only. Each text field holds at most 80 characters.
struct _NodeRecord {
  char keyword[25];        // "Zone", "Host", "Hub", "Pvt", "Hold", "Down"...; "" for a node
  char address[25];        // as looked up
  char system_name[81];    // underscores shown as blanks
  char location[81];       // underscores shown as blanks
  char sysop[81];          // underscores shown as blanks
  char phone[81];          // listed, manual, or "-Unpublished-"
  char flags[81];          // comma-separated
  std::uint32_t speed;     // bits per second; the modem's maximum for a manual number
  std::uint16_t hub;       // node number of the system's hub
};

// The one current node record.
extern _NodeRecord node_record;
