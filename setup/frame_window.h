// The full-screen frame of the list editors (node passwords, Modem Manager):
// a double-sided box drawn with line characters around the list.
#pragma once
#include <memory>
#include <string>

#include "ventanas/ventana.h"

// A borderless window over the whole screen in the form colour, with the top
// row given and the sides and bottom line of the box drawn; not yet shown.
std::unique_ptr<ventana> list_frame(const std::string& top_row);
