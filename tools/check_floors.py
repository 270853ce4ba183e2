#!/usr/bin/env python3
"""Checks that the sources of one floor of a layered component include no header of a floor
above it.

A floor is a set of folders (its parts, written from the repository root). Every quoted include
of a file in a part must name a file in a folder of that floor or of a floor below it; folders
of the component outside the given floors (its tests, say) are not checked. On success the
stamp file is written, so that the build runs the check again only when a file changes.

    check_floors.py --root <repo> --prefix ulvo/codegen/ --floor ulvo_codegen_stmt
        --parts ulvo/codegen/stmt --below ulvo/codegen/expr ... [--stamp <file>]
"""

import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = (".h", ".hpp", ".inc", ".cpp", ".cc")


def files_of(root, part):
    folder = os.path.join(root, part)
    if not os.path.isdir(folder):
        return []
    return sorted(
        os.path.join(part, name)
        for name in os.listdir(folder)
        if name.endswith(SOURCE_SUFFIXES) and os.path.isfile(os.path.join(folder, name))
    )


def violations(root, prefix, parts, below):
    """(file, line, included) for each include of the parts that reaches up."""
    allowed = set(parts) | set(below)
    found = []
    for part in parts:
        for path in files_of(root, part):
            with open(os.path.join(root, path), encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    included = m.group(1)
                    if not included.startswith(prefix):
                        continue
                    if os.path.dirname(included) not in allowed:
                        found.append((path, number, included))
    return found


def main(argv):
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--prefix", required=True)
    p.add_argument("--floor", required=True)
    p.add_argument("--parts", nargs="+", required=True)
    p.add_argument("--below", nargs="*", default=[])
    p.add_argument("--stamp")
    a = p.parse_args(argv)
    found = violations(a.root, a.prefix, a.parts, a.below)
    for path, number, included in found:
        print(f"{path}:{number}: error: {a.floor} includes {included}, "
              f"which is not in this floor or one below it", file=sys.stderr)
    if found:
        return 1
    if a.stamp:
        with open(a.stamp, "w", encoding="utf-8"):
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
