"""The code map (doc/CODE-MAP.md) against the tree: every file git tracks,
or would track, has its line, every folder its heading, and every line and
heading names what is there; and the layers it tells are the build's.

The map's lines the check reads:

    ### `FOLDER/`                     a folder's heading; its lines follow
    ### Any other words               the heading of the top of the tree
    - `PATH`: what it does            one file's line
    - `NAME.{h,cpp}`: what it does    a header and its source, one module
    - `FOLDER/SUB/*`: what they are   every file of a folder of data

A line's path is the file's path from the top of the tree, and the file
stands in the heading's folder itself; a `SUB/*` line stands for its
folder as well, which then needs no heading of its own.

The layers as the map tells them, held against the CMakeLists files'
`add_layer(NAME FOLDER BELOW ...)` and the programs' link lines:

    | `NAME` | `FOLDER/` | `BELOW`, `BELOW` |         the library graph's rows
    | `PROGRAM` | `app/MAIN.cpp` | `LIB`, `LIB` |   the programs' rows
    Layer `NAME`, on `BELOW`, `BELOW` and `BELOW`.  in a folder's words

Only the program's own libraries count: the system's (threads, terminfo)
are told in words.

Usage: code_map_check.py TOP. Outside a git checkout there is no list of
the tree's files to hold the map against: the check says so and is
skipped (exit 77).
"""

import os
import re
import subprocess
import sys

SKIPPED = 77
HEADING = re.compile(r"^### (?:`([^`]+)/`)?")
ENTRY = re.compile(r"^- `([^`]+)`: ")
BRACES = re.compile(r"^(.*)\{([^{}]+)\}(.*)$")


def tree_files(top):
    """The files of the tree, by their paths from the top; None outside git."""
    try:
        inside = subprocess.run(["git", "-C", top, "rev-parse", "--show-toplevel"],
                                capture_output=True, text=True, check=True)
    except (OSError, subprocess.CalledProcessError):
        return None
    if os.path.realpath(inside.stdout.strip()) != os.path.realpath(top):
        return None  # a copy of the tree inside some other checkout
    listed = subprocess.run(["git", "-C", top, "ls-files", "-z", "--cached", "--others",
                             "--exclude-standard"], capture_output=True, check=True)
    names = {name.decode() for name in listed.stdout.split(b"\0") if name}
    return {name for name in names if os.path.isfile(os.path.join(top, name))}


def expanded(path):
    """The paths a line's path stands for: `a.{h,cpp}` is `a.h` and `a.cpp`."""
    braces = BRACES.match(path)
    if not braces:
        return [path]
    head, choices, tail = braces.groups()
    return [head + choice + tail for choice in choices.split(",")]


def folders_of(files):
    """Every folder that holds a file of the tree, at any depth."""
    folders = set()
    for name in files:
        parent = os.path.dirname(name)
        while parent:
            folders.add(parent)
            parent = os.path.dirname(parent)
    return folders


def read_map(map_path):
    """The map's headings and lines, each with its line number:
    ({folder: number}, [(number, folder of its heading, path)])."""
    headings, entries = {}, []
    folder = ""
    with open(map_path, encoding="utf-8") as text:
        for number, line in enumerate(text, 1):
            heading = HEADING.match(line)
            if heading:
                folder = heading.group(1) or ""
                if folder:
                    headings[folder] = number
                continue
            entry = ENTRY.match(line)
            if entry:
                entries.append((number, folder, entry.group(1)))
    return headings, entries


def build_layers(top, files):
    """The build's layers, {name: (folder, {layers below})}, and its
    programs, {name: {libraries linked}}, both of the program's own
    libraries only."""
    layers, programs = {}, {}
    for name in sorted(files):
        if os.path.basename(name) != "CMakeLists.txt":
            continue
        with open(os.path.join(top, name), encoding="utf-8") as text:
            script = text.read()
        for call in re.findall(r"\badd_layer\(([^)]*)\)", script):
            words = call.split()
            if len(words) >= 2 and not words[0].startswith("$"):
                layers[words[0]] = (words[1], set(words[3:]) if words[2:3] == ["BELOW"] else set())
        for program, linked in re.findall(r"\btarget_link_libraries\((encrypt[-\w]*)\s+PRIVATE\s+([^)]*)\)",
                                          script):
            programs[program] = set(linked.split())
    own = set(layers) | {"encrypt_core"}
    layers = {name: (folder, below & own) for name, (folder, below) in layers.items()}
    programs = {name: linked & own for name, linked in programs.items()}
    return layers, programs


def names_in(text):
    """The library names in backticks in `text`."""
    return {word for word in re.findall(r"`([^`]+)`", text) if re.fullmatch(r"\w+", word)}


def layer_problems(top, files):
    """Where the map's layers are not the build's."""
    map_name = "doc/CODE-MAP.md"
    layers, programs = build_layers(top, files)
    with open(os.path.join(top, map_name), encoding="utf-8") as text:
        lines = text.read().splitlines()
    found = []
    rows, told = {}, {}
    folder = None
    for number, line in enumerate(lines, 1):
        row = re.match(r"^\| `([-\w]+)` \| `([^`]+)` \| (.*) \|$", line)
        if row:
            rows[row.group(1)] = (number, row.group(2).rstrip("/"), names_in(row.group(3)))
        heading = HEADING.match(line)
        if heading:
            folder = heading.group(1)
        elif folder and ENTRY.match(line):
            folder = None  # the folder's words end at its first file
        elif folder:
            told[folder] = told.get(folder, "") + " " + line
    for name, (folder, below) in sorted(layers.items()):
        if name not in rows:
            found.append(f"{map_name}: layer {name} ({folder}/) has no row in the library graph")
            continue
        number, row_folder, row_below = rows[name]
        if (row_folder, row_below) != (folder, below):
            found.append(f"{map_name}:{number}: {name} is {folder}/ on {sorted(below)} in the build")
        words = re.search(r"Layer `(\w+)`, on (.+?)\.(?:\s|$)", told.get(folder, ""))
        if not words or words.group(1) != name or names_in(words.group(2)) != below:
            found.append(f"{map_name}: {folder}/ is not told as layer `{name}` on {sorted(below)}")
    for name, linked in sorted(programs.items()):
        if name not in rows or rows[name][2] != linked:
            found.append(f"{map_name}: the program {name} links {sorted(linked)} in the build")
    for name, (number, row_folder, _) in sorted(rows.items()):
        if name not in layers and name not in programs:
            found.append(f"{map_name}:{number}: {name}: no such layer or program in the build")
    return found


def problems(top, files):
    """What the map says that the tree does not, and the other way round."""
    map_name = "doc/CODE-MAP.md"
    headings, entries = read_map(os.path.join(top, map_name))
    found = []
    covered = set()
    data_folders = set()
    for number, folder, path in entries:
        where = f"{map_name}:{number}"
        for name in expanded(path):
            if name.endswith("/*"):
                data = name[:-2]
                held = {f for f in files if os.path.dirname(f) == data}
                if not held:
                    found.append(f"{where}: {name}: no file of the tree is there")
                covered |= held
                data_folders.add(data)
                place = os.path.dirname(data)
            else:
                if name not in files:
                    found.append(f"{where}: {name}: no such file in the tree")
                covered.add(name)
                place = os.path.dirname(name)
            if place != folder:
                found.append(f"{where}: {name}: stands under the heading of "
                             f"{folder + '/' if folder else 'the top of the tree'}")
    for name in sorted(files - covered):
        found.append(f"{name}: a file with no line in {map_name}")
    folders = folders_of(files)
    for folder in sorted(folders - set(headings) - data_folders):
        found.append(f"{folder}/: a folder with no heading in {map_name}")
    for folder, number in sorted(headings.items()):
        if folder not in folders:
            found.append(f"{map_name}:{number}: {folder}/: no such folder in the tree")
    return found


def main():
    top = sys.argv[1]
    files = tree_files(top)
    if files is None:
        print(f"{top} is no git checkout: no list of its files to check the code map against")
        return SKIPPED
    found = problems(top, files) + layer_problems(top, files)
    for problem in found:
        print(problem)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
