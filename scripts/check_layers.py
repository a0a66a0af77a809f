#!/usr/bin/python3
"""Fails when a folder of src/ includes a folder that is not below it.

The folders are layers, bottom to top. A folder may include itself and any folder of a lower
layer; an include of a folder of the same or a higher layer, or of a folder the table does not
know, is printed as file:line: text and makes the exit status 1.

    check_layers.py [SRC_DIR]         check (default: src/ beside this script)
    check_layers.py --counts [SRC]    print how many includes go from each folder to each other
"""

import pathlib
import re
import sys

# Bottom to top. Folders on one line share a layer and may not include each other.
LAYERS = [
    ["platform"],
    ["common"],
    ["billing", "peer"],
    ["doc"],
    ["dial", "chat"],
    ["launch"],
    ["frame"],
    ["app"],
]

RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCES = {".h", ".hpp", ".cpp", ".cc"}


def includes(src):
    for path in sorted(src.rglob("*")):
        if path.suffix not in SOURCES or not path.is_file():
            continue
        folder = path.relative_to(src).parts[0]
        with open(path, encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if match and "/" in match.group(1):
                    target = match.group(1).split("/")[0]
                    yield path, number, line.rstrip("\n"), folder, target


def check(src):
    faults = 0
    for path, number, line, folder, target in includes(src):
        if target == folder:
            continue
        if folder not in RANK or target not in RANK:
            unknown = folder if folder not in RANK else target
            reason = f"folder {unknown}/ has no layer"
        elif RANK[target] >= RANK[folder]:
            reason = f"{folder}/ may not include {target}/"
        else:
            continue
        print(f"{path.relative_to(src.parent)}:{number}: {line}    [{reason}]")
        faults += 1
    if faults:
        print(f"{faults} include(s) against the layers", file=sys.stderr)
    return 1 if faults else 0


def counts(src):
    pairs = {}
    for _, _, _, folder, target in includes(src):
        if target != folder:
            pairs[(folder, target)] = pairs.get((folder, target), 0) + 1
    for (folder, target), count in sorted(pairs.items()):
        print(f"{folder:10} -> {target:10} {count:4}")
    return 0


def main(argv):
    show_counts = "--counts" in argv
    rest = [arg for arg in argv if arg != "--counts"]
    src = pathlib.Path(rest[0]) if rest else pathlib.Path(__file__).resolve().parent.parent / "src"
    if not src.is_dir():
        print(f"{src}: no such folder", file=sys.stderr)
        return 2
    return counts(src) if show_counts else check(src)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
