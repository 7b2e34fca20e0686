#!/usr/bin/env python3
"""Checks the links between the project's documentation pages.

    check_links.py ROOT

Every relative link in ROOT's README.md, CONTRIBUTING.md, CHANGELOG.md and
every .md page under docs/ (the decision records in docs/decisions/ too) must
lead to a file or folder that exists, and a link with an
#anchor into a Markdown page to one of that page's headings, named as GitHub
names them. Links to other sites are not followed. Prints one line for each
dead link and exits 1 if there is any.
"""

import os
import re
import sys
import unicodedata
from urllib.parse import unquote

PAGES = ("README.md", "CONTRIBUTING.md", "CHANGELOG.md")

FENCE = re.compile(r"^\s{0,3}(```|~~~)")
HEADING = re.compile(r"^\s{0,3}#{1,6}\s+(.*?)\s*#*\s*$")
# A code span may run onto the next line, never past a blank one.
CODE_SPAN = re.compile(r"(`+)(?:(?!\n[ \t]*\n).)*?\1", re.S)
# [text](target "title") and ![alt](target), the text holding no brackets of
# its own but code spans, which are taken out before; the text may run over
# lines.
INLINE_LINK = re.compile(r"\[[^\[\]]*\]\(\s*<?([^\s<>()]*)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"^[ \t]{0,3}\[[^\]]+\]:[ \t]*<?(\S+?)>?(?:[ \t].*)?$", re.M)
HTML_LINK = re.compile(r"""<(?:a|img)\b[^>]*?\b(?:href|src)=["']([^"']*)["']""")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:|^//")


def heading_text(markdown):
    """What a heading shows: its links' texts, without markup."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", markdown)
    text = re.sub(r"<[^>]+>", "", text)
    return text.replace("`", "").replace("*", "")


def slug(text):
    """GitHub's anchor for a heading: lower case, letters, digits, '-' and
    '_' kept in any script, other punctuation and symbols dropped, spaces
    made '-'."""
    kept = (c for c in text.lower()
            if c in " -_" or unicodedata.category(c)[0] in "LMN" or unicodedata.category(c) == "Pc")
    return "".join(kept).replace(" ", "-")


def lines_outside_code(text):
    """(line number, line) of every line outside fenced code blocks."""
    fence = None
    for number, line in enumerate(text.splitlines(), 1):
        opening = FENCE.match(line)
        if fence:
            if opening and opening.group(1) == fence:
                fence = None
        elif opening:
            fence = opening.group(1)
        else:
            yield number, line


def anchors(text):
    """The anchors of a page's headings; a repeated heading's get -1, -2, …
    as on GitHub. Explicit id and name attributes count too."""
    found, seen = set(), {}
    for _, line in lines_outside_code(text):
        found.update(re.findall(r"""\b(?:id|name)=["']([^"']+)["']""", line))
        heading = HEADING.match(line)
        if not heading:
            continue
        base = slug(heading_text(heading.group(1)))
        anchor = base
        while anchor in found:
            seen[base] = seen.get(base, 0) + 1
            anchor = f"{base}-{seen[base]}"
        found.add(anchor)
    return found


def links(text):
    """(line number, target) of every link a page makes, the number the
    target's line."""
    prose = [""] * len(text.splitlines())
    for number, line in lines_outside_code(text):
        prose[number - 1] = line
    # Code spans give way to as many line breaks as they hold.
    prose = CODE_SPAN.sub(lambda span: "\n" * span.group(0).count("\n"), "\n".join(prose))
    for pattern in (INLINE_LINK, HTML_LINK, REFERENCE):
        for match in pattern.finditer(prose):
            yield prose.count("\n", 0, match.start(1)) + 1, match.group(1)


def pages(root):
    named = [os.path.join(root, page) for page in PAGES]
    found = []
    for folder, subfolders, names in os.walk(os.path.join(root, "docs")):
        subfolders.sort()
        found += (os.path.join(folder, name) for name in names if name.endswith(".md"))
    return named + sorted(found)


def dead_links(root):
    """A line for each link that leads nowhere, and for each page missing."""
    problems, texts = [], {}

    def read(path):
        if path not in texts:
            with open(path, encoding="utf-8") as page:
                texts[path] = page.read()
        return texts[path]

    for page in pages(root):
        name = os.path.relpath(page, root)
        if not os.path.isfile(page):
            problems.append(f"{name}: no such page")
            continue
        for number, target in links(read(page)):
            if not target or SCHEME.match(target):
                continue
            path, _, anchor = target.partition("#")
            path = unquote(path)
            if path.startswith("/"):
                into = os.path.join(root, path.lstrip("/"))
            else:
                into = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
            where = f"{name}:{number}: {target}"
            if not os.path.exists(into):
                problems.append(f"{where}: no such file")
            elif anchor and into.endswith(".md") and unquote(anchor) not in anchors(read(into)):
                problems.append(f"{where}: no heading for #{unquote(anchor)} in {os.path.relpath(into, root)}")
    return problems


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    problems = dead_links(argv[1])
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
