#!/usr/bin/env python3
"""Fails when a folder includes a header of a folder that stands on it.

The user interface is layered app -> pages -> editor -> ui -> winframe -> appcore, and the
logic and the pipe never reach into any of it: an include against that order is how a
cycle between folders starts, so it is refused here rather than found later.
"""
import pathlib
import re
import sys

# Each folder, and the folders it must not include from.
UI = ["app", "pages", "editor", "ui", "winframe", "appcore"]
FORBIDDEN = {
    "appcore": UI[:5],
    "winframe": UI[:4],
    "ui": UI[:3],
    "editor": UI[:2],
    "pages": UI[:1],
    "pipe": UI,
    "adapter": UI + ["pipe"],
    # The adapter applies profiles; the store itself stands on the platform only.
    "profiles": UI + ["pipe", "adapter"],
    "ipsettings": UI + ["pipe"],
    "platform": UI + ["pipe", "adapter", "profiles", "ipsettings"],
}
# Inside the platform: the card's driver front stands on neither back end, and the
# simulated machine knows nothing of the host.
FORBIDDEN.update({
    "platform/card": ["platform/sim", "platform/host"],
    "platform/sim": ["platform/host"],
})
# The folder of each include of the tree's own: "a/b/c.h" is in "a/b".
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_/]+)/[^"/]+"', re.M)


def main(root: pathlib.Path) -> int:
    faults = []
    for folder, forbidden in FORBIDDEN.items():
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for included in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
                for other in forbidden:
                    if included == other or included.startswith(other + "/"):
                        faults.append(f"{path.relative_to(root)} includes from {other}/")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()))
