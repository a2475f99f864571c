// Picking a node from the nodelist instead of typing it: the level browser walks
// the node index from the zones to the nets of a zone, the nodes of a net and
// the points of a node; the sysop search lists the sysop-name index's entries
// that match a name. Both fill the current node record for the chosen entry.
#pragma once

// The level being shown: "" the zones, "z:" the nets of zone z, "z:n/" the nodes
// of net z:n, "z:n/f." the points of node z:n/f; "0" outside a browse.
constexpr int kBrowsePathSize = 128;
extern char browse_path[kBrowsePathSize];

// 1 when an entry was chosen (the node record is filled for it), -1 when the
// operator left or the list-file map cannot be read. A text holding a '?'
// chooses the first level ("2:?" the nets of zone 2); otherwise the nodes of the
// own net are shown first.
int browse_by_address(const char* text);

// 1 when an entry was chosen, -1 when the operator left, 0 when the sysop-name
// index cannot be opened or no name matches. The name is changed in place to the
// index's form: lower case, blanks as '_'.
int search_by_sysop(char* name);

// Builds the list of the current level and runs it, and the levels the operator
// moves to: 1 chosen, -1 left.
int browse_level();
// Runs the filled pick list: 1 chosen, -1 left, -2 the path was changed.
int browse_screen();

// The path one level down towards the address: 1, or 0 at the points level.
int path_descend(const char* address);
// The path one level up: 1, or 0 at the zones.
int path_ascend();
// The path that a text with a '?' asks for (static buffer), or null.
const char* browse_start_level(const char* text);

// The details box of a system, until a key is pressed.
void node_details(const char* address);
