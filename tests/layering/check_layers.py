#!/usr/bin/env python3
"""Holds every quoted #include of the sources to the layer table.

Usage: check_layers.py SOURCE_ROOT TABLE [TABLE...]

A table names layers, one a line:

    layer  folder[,folder...]  [uses layer,layer,...]

A source file belongs to the layer whose folder is the longest prefix of its path; a layer
may include its own headers and those of the layers it uses, directly or through them (as
CMake passes public links on). Every source file under a table's roots must belong to a
layer, so nothing escapes the table by sitting beside it. An include is resolved against the
including file's folder, then against each `root` line's folders; one that resolves to
nothing of ours (a system or library header) is not judged.

Exit status 0 when every include keeps to the table; 1 with one line per climbing include
(file:line: the include, both layers) otherwise; 2 for a table that cannot be read.
"""

import os
import re
import sys

SOURCE_SUFFIXES = (".hpp", ".cpp", ".h", ".cc", ".in")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


class TableError(Exception):
    pass


def read_tables(paths):
    layers = {}  # name -> (folders, uses)
    roots = []   # include roots, in search order
    for path in paths:
        with open(path, encoding="utf-8") as f:
            for number, raw in enumerate(f, 1):
                line = raw.split("#", 1)[0].strip()
                if not line:
                    continue
                words = line.split()
                where = f"{path}:{number}"
                if words[0] == "root":
                    roots.extend(folder.strip("/") for folder in words[1:])
                    continue
                if len(words) not in (2, 4) or (len(words) == 4 and words[2] != "uses"):
                    raise TableError(f"{where}: expected 'layer folders [uses layers]'")
                name = words[0]
                if name in layers:
                    raise TableError(f"{where}: layer {name} named twice")
                folders = [folder.strip("/") for folder in words[1].split(",")]
                uses = words[3].split(",") if len(words) == 4 else []
                layers[name] = (folders, uses)
    for name, (_, uses) in layers.items():
        for used in uses:
            if used not in layers:
                raise TableError(f"layer {name} uses {used}, which no table names")
    return layers, roots


def reachable(layers):
    """Each layer's own name and every layer it uses, directly or not; refuses a cycle."""
    closure = {}

    def visit(name, path):
        if name in closure:
            return closure[name]
        if name in path:
            raise TableError("layers used in a cycle: " + " -> ".join(path + [name]))
        seen = {name}
        for used in layers[name][1]:
            seen |= visit(used, path + [name])
        closure[name] = seen
        return seen

    for name in layers:
        visit(name, [])
    return closure


def layer_of(path, folder_layers):
    best = None
    for folder, name in folder_layers:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best[0]):
                best = (folder, name)
    return best[1] if best else None


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    source_root = os.path.abspath(argv[1])
    try:
        layers, roots = read_tables(argv[2:])
        closure = reachable(layers)
    except (OSError, TableError) as e:
        print(f"layer table: {e}", file=sys.stderr)
        return 2

    folder_layers = [(folder, name) for name, (folders, _) in layers.items() for folder in folders]
    top_folders = sorted({folder.split("/")[0] for folder, _ in folder_layers})
    faults = []
    for top in top_folders:
        for directory, _, files in os.walk(os.path.join(source_root, top)):
            for file in sorted(files):
                if not file.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(directory, file), source_root)
                own = layer_of(path, folder_layers)
                if own is None:
                    # Only the folders a table covers are judged; a file beside them is a fault.
                    if any(path.startswith(root + "/") for root in roots):
                        faults.append(f"{path}: belongs to no layer")
                    continue
                with open(os.path.join(source_root, path), encoding="utf-8") as f:
                    for number, line in enumerate(f, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        target = resolve(match.group(1), os.path.dirname(path), roots, source_root)
                        if target is None:
                            continue
                        other = layer_of(target, folder_layers)
                        if other is None or other in closure[own]:
                            continue
                        faults.append(f'{path}:{number}: #include "{match.group(1)}" climbs from '
                                      f"{own} to {other}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


def resolve(include, own_folder, roots, source_root):
    for folder in [own_folder] + roots:
        candidate = os.path.normpath(os.path.join(folder, include))
        if os.path.isfile(os.path.join(source_root, candidate)):
            return candidate
    return None


if __name__ == "__main__":
    sys.exit(main(sys.argv))
