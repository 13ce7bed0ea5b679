#!/usr/bin/env bash
# Checks that every repository path the README and the pages in docs/ name exists, so that a
# page cannot keep naming a file that was moved or removed. Run by scripts/test.sh after the
# format check; fails, listing each missing path with its file and line.
#
# usage: bash scripts/check-doc-paths.sh [FILE.md]...   (default: README.md docs/*.md)
#
# What counts as a path:
#   - a Markdown link's or image's target, relative to the page's own folder (URLs, mail
#     addresses and bare #anchors are left out; an anchor after a file is dropped);
#   - a word inside `backticks` or a fenced code block whose first folder is one of the
#     repository's top-level entries (src/, docs/, scripts/, .github/, ...) or a top-level file
#     itself (README.md, CMakeLists.txt, ...), relative to the repository's root; in NAME=VALUE
#     the value is the word.
# Left out: URLs, placeholders (<identifier>, WORK_DIR/..., {h,cpp}, *, $VAR, %APPDATA%),
# build output (build*/ at the start) and paths into the system (/usr/..., ~/...). A path
# outside the repository (../...) is an error.
set -euo pipefail
cd "$(dirname "$0")/.."
shopt -s nullglob
if [ $# -eq 0 ]; then
  set -- README.md docs/*.md
fi
exec python3 - "$@" <<'PY'
import os
import re
import subprocess
import sys

root = os.getcwd()
try:
    tracked = subprocess.run(["git", "ls-files"], check=True, capture_output=True,
                             text=True).stdout.split("\n")
except (OSError, subprocess.CalledProcessError):
    tracked = [p for p in os.listdir(root)]
top = {p.split("/")[0] for p in tracked if p}
top = {t for t in top if not t.startswith("build")}

link = re.compile(r"!?\[[^\]]*\]\(\s*([^)\s]+)(?:\s+\"[^\"]*\")?\s*\)")
code_span = re.compile(r"`([^`]+)`")
placeholder = re.compile(r"[<>{}*$%\\|]")


def clean(word):
    word = word.strip("\"'()[],;:!?")
    word = word.rstrip(".")
    if "=" in word:
        word = word.rsplit("=", 1)[1]
    if word.startswith("./"):
        word = word[2:]
    return word


def repository_word(word):
    """The word as a repository path, or None when it names no file of ours."""
    if not word or "://" in word or placeholder.search(word) or word.startswith("-"):
        return None
    if word.startswith("/") or word.startswith("~"):
        return None
    if word.startswith("../"):
        return word
    first = word.split("/")[0]
    if first.startswith("build") or first not in top:
        return None
    return word


missing = []
checked = 0
for page in sys.argv[1:]:
    folder = os.path.dirname(page)
    fenced = False
    with open(page, encoding="utf-8") as text:
        for number, line in enumerate(text, 1):
            found = []
            if line.lstrip().startswith("```"):
                fenced = not fenced
                continue
            if fenced:
                found += [(w, "root") for w in line.split()]
            else:
                for target in link.findall(line):
                    if re.match(r"^[a-z][a-z0-9+.-]*:", target) or target.startswith("#"):
                        continue
                    target = target.split("#", 1)[0]
                    found.append((os.path.normpath(os.path.join(folder, target)), "link"))
                for span in code_span.findall(line):
                    found += [(w, "root") for w in span.split()]
            for word, kind in found:
                path = word if kind == "link" else repository_word(clean(word))
                if path is None:
                    continue
                checked += 1
                outside = os.path.relpath(os.path.join(root, path), root).startswith("..")
                if outside:
                    missing.append(f"{page}:{number}: {word} lies outside the repository")
                elif not os.path.exists(os.path.join(root, path)):
                    missing.append(f"{page}:{number}: {word} does not exist")

if missing:
    print("Paths named in the documents that do not exist:")
    for entry in missing:
        print("  " + entry)
    sys.exit(1)
print(f"Document paths: {checked} named in {len(sys.argv) - 1} files, all present")
PY
