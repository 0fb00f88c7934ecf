#!/usr/bin/env python3
"""Checks that no source of the export service includes a header of a higher area.

The areas of Clients/ExportService/src, from the bottom up, are listed in AREAS; a file may
include headers of its own area and of the areas below it. Prints every include that goes up
and exits with 1 when there is one; with --list, prints every include between two areas.
"""
import pathlib
import re
import sys

AREAS = ["common", "soap", "output", "download", "destinations", "ReplayServer",
         "config", "oauth", "worker", "monitor", "app"]

ROOT = pathlib.Path(__file__).resolve().parent.parent / "Clients" / "ExportService"
SRC = ROOT / "src"
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def area_of(path):
    return path.relative_to(SRC).parts[0]


def resolve(source, name):
    for base in (source.parent, SRC):
        candidate = (base / name).resolve()
        if candidate.is_file():
            return candidate
    return None


def main():
    show_all = "--list" in sys.argv[1:]
    rank = {area: index for index, area in enumerate(AREAS)}
    problems = 0
    for source in sorted(SRC.rglob("*")):
        if source.suffix not in (".h", ".cpp"):
            continue
        area = area_of(source)
        if area not in rank:
            print(f"{source.relative_to(ROOT)}: not in an area")
            problems += 1
            continue
        for name in INCLUDE.findall(source.read_text(encoding="utf-8")):
            target = resolve(source, name)
            if target is None or SRC not in target.parents:
                continue  # platform/, generated or library headers
            target_area = area_of(target)
            if target_area not in rank:
                print(f"{source.relative_to(ROOT)}: {name} is not in an area")
                problems += 1
            elif rank[target_area] > rank[area]:
                print(f"{source.relative_to(ROOT)}: {area} includes {name} of {target_area}, a higher area")
                problems += 1
            elif show_all and target_area != area:
                print(f"{source.relative_to(ROOT)}: {area} -> {target_area} ({name})")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
