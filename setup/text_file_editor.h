// A text file edited whole in the full-screen editor: loaded, edited until
// Alt-X, saved when the operator agrees.
#pragma once
#include <string>

class _mensaje;

struct TextFileTexts {
  std::string memory_error;  // the file cannot be loaded: the program ends
  std::string write_error;
};

// A missing file starts empty. With empty_deletes, saving a text that is a
// single empty line deletes the file instead.
void edit_text_file(_mensaje& editor, const std::string& name, const TextFileTexts& texts,
                    bool empty_deletes);
