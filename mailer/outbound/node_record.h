// The current node record: the nodelist entry of the system about to be called,
// filled by the nodelist look-up.
#pragma once
#include <cstdint>

// Kept in memory only.
struct _NodeRecord {
  char keyword[25];        // "Zone", "Host", "Hub", "Pvt", "Hold", "Down"...; "" for a node
  char address[25];        // as looked up
  char system_name[81];
  char location[81];
  char sysop[81];
  char phone[81];          // listed, manual, or "-Unpublished-"
  char flags[81];          // comma-separated
  std::uint32_t speed;     // bits per second
  std::uint16_t hub;
};

extern _NodeRecord node_record;
