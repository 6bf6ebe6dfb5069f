#!/usr/bin/env python3
"""Fails when an #include "..." in src/ runs up a layer (docs/architecture.md, "Layers").

Each folder of src/ has a rank; a file may include its own folder and folders of a lower rank.
Folders of the same rank know nothing of each other, except the pairs in SIDEWAYS. A page
(modules/<page>) includes only itself and the shared files at the top of modules/; the page
catalogue there is the one file that knows every page, and the cloud controller the one that knows
the cloud's windows (modules/cloud). A folder that is not listed is an error, so a new folder gets
its place here.
"""
import pathlib
import re
import sys

RANKS = {
    "launcher": 10,
    "shell": 9,
    "modules": 8,
    "shared/ui": 7,
    "assets": 7,
    "services": 6,
    "cloud": 6,
    "update": 6,
    "repositories": 5,
    "shared/validation": 4,
    "core": 3,
    "config": 2,
    "models": 1,
    "platform": 1,
    "shared/text": 0,
}
SIDEWAYS = {("shared/ui", "assets")}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(rel: str):
    """The layer folder of a path under src/ ("modules/aves/x.h" -> "modules/aves")."""
    parts = rel.split("/")
    if parts[0] in ("shared",) and len(parts) > 2:
        return "/".join(parts[:2])
    if parts[0] == "modules":
        return "modules/" + parts[1] if len(parts) > 2 else "modules"
    return parts[0] if len(parts) > 1 else None


def rank_of(folder: str):
    return RANKS.get(folder.split("/")[0] if folder.startswith("modules") else folder)


def allowed(source: str, target: str) -> bool:
    if source == target:
        return True
    if source.startswith("modules") and target.startswith("modules"):
        # A page and the shared files of modules/ may meet; two pages never do.
        return source == "modules" or target == "modules"
    return rank_of(target) < rank_of(source) or (source, target) in SIDEWAYS


def check(src: pathlib.Path):
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        rel = path.relative_to(src).as_posix()
        source = folder_of(rel)
        if source is None or rank_of(source) is None:
            faults.append(f"{rel}: folder has no layer")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            name = m.group(1)
            if (path.parent / name).is_file() and "/" not in name:
                continue  # beside the file: same folder
            target = folder_of(name)
            if target is None or rank_of(target) is None:
                faults.append(f"{rel}:{number}: includes \"{name}\", which is in no layer")
            elif not allowed(source, target):
                faults.append(f"{rel}:{number}: {source} includes \"{name}\" ({target})")
    return faults


def main() -> int:
    default = pathlib.Path(__file__).resolve().parent.parent / "src"
    src = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else default
    faults = check(src)
    for f in faults:
        print(f)
    if faults:
        print(f"{len(faults)} include(s) against the layer order")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
