#!/usr/bin/env python3
"""Every key the sources look up is in the shipped language file, and a text used
as a printf format has as many conversions as the call passes arguments."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "lang"))
from lang_keys import VARIABLE_FORMATS, conversions, load, uses  # noqa: E402


def main():
    root = pathlib.Path(sys.argv[1])
    errors = []
    files = {"TSRON.LNG": load(root / "lang" / "TSRON.LNG", errors),
             "LANGUAGE.LNG": load(root / "lang" / "LANGUAGE.LNG", errors)}
    count = 0
    for where, lng, key, args in uses(root):
        count += 1
        if key not in files[lng]:
            errors.append(f"{where}: key {key} is missing from {lng}")
            continue
        want = conversions(files[lng][key])
        got = args or 0
        if want != got:
            errors.append(f"{where}: {key} has {want} conversion(s) in {lng}, "
                          f"the call passes {got} argument(s)")
    for lng, keys in VARIABLE_FORMATS.items():
        for key in keys:
            if key not in files[lng]:
                errors.append(f"{key}, used as a format through a variable, is missing from {lng}")
    for e in errors:
        print(e)
    print(f"{count} look-ups checked")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
