#!/usr/bin/env python3
"""Checks that every relative link and anchor in README.md, HACKING.md and
docs/*.md resolves: the file exists, and a #fragment names a heading of the
target page (as the forge renders heading anchors). Links outside the tree
(http:, https:, mailto:) are not followed. Prints one line per broken link and
exits 1 if there is any.

Usage: check-links.py [SOURCE_DIR]"""
import re
import sys
from pathlib import Path

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^\s*(```|~~~)")
CODE_SPAN = re.compile(r"`[^`]*`")


def prose_lines(path):
    """The lines outside fenced code blocks, with their numbers."""
    fenced = False
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if FENCE.match(line):
            fenced = not fenced
            continue
        if not fenced:
            yield number, line


def slug(heading):
    text = CODE_SPAN.sub(lambda m: m.group(0)[1:-1], heading)
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"[^\w\- ]", "", text.lower())
    return text.replace(" ", "-")


_anchors = {}


def anchors(path):
    """The anchors of a page's headings; a repeated heading gets -1, -2, ..."""
    if path not in _anchors:
        names, counts = set(), {}
        for _, line in prose_lines(path):
            match = HEADING.match(line)
            if match:
                base = slug(match.group(2))
                count = counts.get(base, 0)
                counts[base] = count + 1
                names.add(base if count == 0 else f"{base}-{count}")
        _anchors[path] = names
    return _anchors[path]


def broken_links(page, root):
    for number, line in prose_lines(page):
        for target in LINK.findall(CODE_SPAN.sub("", line)):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                continue
            file_part, _, fragment = target.partition("#")
            linked = (page.parent / file_part).resolve() if file_part else page
            where = f"{page.relative_to(root)}:{number}: {target}"
            if not linked.exists():
                yield f"{where}: no such file"
            elif fragment and linked.suffix == ".md" and fragment not in anchors(linked):
                yield f"{where}: no heading with that anchor"


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent.parent).resolve()
    pages = [root / "README.md", root / "HACKING.md", *sorted((root / "docs").glob("*.md"))]
    problems = [p for page in pages for p in broken_links(page, root)]
    for problem in problems:
        print(problem)
    print(f"{len(pages)} pages checked, {len(problems)} broken links", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
