#!/usr/bin/env python3
"""Writes the table of language keys that the programs use as printf formats, with
the argument kinds their calls pass (taken from the shipped texts, which the key
check holds to the calls). The programs refuse a language file whose text for
such a key asks for other arguments.

usage: format_table.py SOURCE_ROOT OUTPUT.cpp
"""
import pathlib
import sys

from lang_keys import format_keys, load, signature

TABLES = {"TSRON.LNG": "kMailerFormats", "LANGUAGE.LNG": "kSetupFormats"}


def main():
    root = pathlib.Path(sys.argv[1])
    out = pathlib.Path(sys.argv[2])
    keys = format_keys(root)
    lines = ["// Written by lang/format_table.py at build time; do not edit.",
             '#include "support/lang.h"', ""]
    for lng, name in TABLES.items():
        texts = load(root / "lang" / lng)
        lines.append(f"extern const LangFormat {name}[] = {{")
        for key in sorted(keys[lng]):
            if key in texts:  # a missing key is the key check's to report
                lines.append(f'    {{"{key}", "{signature(texts[key])}"}},')
        lines.append("    {nullptr, nullptr},")
        lines.append("};")
        lines.append("")
    text = "\n".join(lines)
    if not out.exists() or out.read_text() != text:
        out.write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
