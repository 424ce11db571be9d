#!/usr/bin/env python3
"""Lists, per folder of src/, the other folders of src/ its files include.

    python3 scripts/folder_includes.py          # one line per folder: "folder → used folders"
    python3 scripts/folder_includes.py --check  # compares those lines with the README's map

Only quoted includes of the form "folder/file.h" count, and a folder's own files are left out.
What only the tests include (the *_test.cpp files and the *test_support.h headers) is listed
apart, as "(tests: ...)". --check exits 1 when a folder's line in the README's folder map
(a line "folder → ..." of its fenced block) differs from the code or is missing.
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.join(HERE, "..", "src")
README = os.path.join(HERE, "..", "README.md")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/[^"]+"', re.M)
MAP_LINE = re.compile(r"^(\w+) +→ ?(.*)$")


def is_test(name):
    return name.endswith(("_test.cpp", "_test_main.cpp", "test_support.h"))


def folder_lines():
    folders = sorted(d for d in os.listdir(SRC) if os.path.isdir(os.path.join(SRC, d)))
    lines = {}
    for folder in folders:
        code, tests = set(), set()
        for base, _, names in os.walk(os.path.join(SRC, folder)):
            for name in names:
                if not name.endswith((".h", ".cpp")):
                    continue
                with open(os.path.join(base, name), encoding="utf-8", errors="replace") as f:
                    used = {d for d in INCLUDE.findall(f.read()) if d != folder and d in folders}
                (tests if is_test(name) else code).update(used)
        text = " ".join(sorted(code))
        if tests - code:
            text += f"{' ' if text else ''}(tests: {' '.join(sorted(tests - code))})"
        lines[folder] = text
    return lines


def main():
    lines = folder_lines()
    if "--check" not in sys.argv[1:]:
        width = max(len(f) for f in lines) + 1
        for folder, text in lines.items():
            print(f"{folder:<{width}}→ {text}".rstrip())
        return 0
    with open(README, encoding="utf-8") as f:
        written = {m.group(1): m.group(2).strip() for m in map(MAP_LINE.match, f.read().split("\n")) if m}
    wrong = 0
    for folder, text in lines.items():
        if written.get(folder) != text:
            wrong += 1
            print(f"{folder}: the code includes [{text}], the README says [{written.get(folder, 'nothing')}]")
    for folder in sorted(set(written) - set(lines)):
        wrong += 1
        print(f"{folder}: in the README's map but no folder of src/")
    if not wrong:
        print("the README's folder map matches the includes")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
