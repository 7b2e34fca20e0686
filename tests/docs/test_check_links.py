#!/usr/bin/env python3
"""The link checker against small trees of pages, each with one link that
either resolves or must be reported."""

import os
import tempfile
import unittest

import check_links

# docs/target.md, which the links below point into.
TARGET = """# The target

## Keyboard, and screen-readers!

## 遊び方

## `./dev.sh test` (twice)

## Measured

## Measured

```sh
# not a heading
```
"""

# (what the case shows, a line of README.md, what the checker must report)
CASES = [
    ("a page that exists", "[x](docs/target.md)", None),
    ("a folder that exists", "[x](docs/)", None),
    ("a file that does not", "[x](docs/gone.md)", "docs/gone.md: no such file"),
    ("an image that does not", "![x](docs/gone.png)", "no such file"),
    ("punctuation dropped, spaces made '-'", "[x](docs/target.md#keyboard-and-screen-readers)", None),
    ("Japanese kept", "[x](docs/target.md#遊び方)", None),
    ("Japanese percent-encoded", "[x](docs/target.md#%E9%81%8A%E3%81%B3%E6%96%B9)", None),
    ("code in a heading", "[x](docs/target.md#devsh-test-twice)", None),
    ("a repeated heading's second anchor", "[x](docs/target.md#measured-1)", None),
    ("no third one", "[x](docs/target.md#measured-2)", "no heading for #measured-2"),
    ("a heading that is not there", "[x](docs/target.md#keyboard)", "no heading for #keyboard"),
    ("upper case is not an anchor", "[x](docs/target.md#Measured)", "no heading for #Measured"),
    ("a comment in a code block is no heading", "[x](docs/target.md#not-a-heading)", "no heading"),
    ("an anchor of the page itself", "[x](#the-readme)", None),
    ("a dead one of the page itself", "[x](#gone)", "no heading for #gone"),
    ("a reference definition", "[x]: docs/gone.md", "no such file"),
    ("an HTML link", '<a href="docs/gone.md">x</a>', "no such file"),
    ("another site is not followed", "[x](https://example.org/gone.md)", None),
    ("a link in a code span is none", "`[x](docs/gone.md)`", None),
    ("a code span over two lines", "`a\n[x](docs/gone.md)`", None),
    ("a link whose text runs over two lines", "[a\nb](docs/gone.md)", "no such file"),
    ("a link after a code span on its line", "`a` [x](docs/gone.md)", "no such file"),
]


class CheckLinks(unittest.TestCase):
    def tree(self, readme_line):
        root = tempfile.TemporaryDirectory()
        self.addCleanup(root.cleanup)
        os.mkdir(os.path.join(root.name, "docs"))
        pages = {
            "README.md": f"# The readme\n\n{readme_line}\n",
            "CONTRIBUTING.md": "# Contributing\n",
            "CHANGELOG.md": "# Changes\n",
            "docs/target.md": TARGET,
        }
        for name, text in pages.items():
            with open(os.path.join(root.name, name), "w", encoding="utf-8") as page:
                page.write(text)
        return root.name

    def test_links(self):
        for what, line, expected in CASES:
            with self.subTest(what, line=line):
                problems = check_links.dead_links(self.tree(line))
                if expected is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertEqual(len(problems), 1, problems)
                    self.assertIn(expected, problems[0])
                    # The line of the link's target.
                    target_line = 3 + line.count("\n")
                    self.assertTrue(problems[0].startswith(f"README.md:{target_line}: "), problems[0])

    def test_missing_page(self):
        root = self.tree("")
        os.remove(os.path.join(root, "CHANGELOG.md"))
        self.assertEqual(check_links.dead_links(root), ["CHANGELOG.md: no such page"])

    def test_pages_in_a_subfolder_of_docs(self):
        # A record's links lead from its own folder; a dead one is reported
        # under the record's path.
        root = self.tree("[x](docs/decisions/0001-a.md)")
        os.mkdir(os.path.join(root, "docs", "decisions"))
        with open(os.path.join(root, "docs", "decisions", "0001-a.md"), "w", encoding="utf-8") as page:
            page.write("# A\n\n[x](../target.md#measured-1) [x](README.md)\n")
        self.assertEqual(check_links.dead_links(root),
                         ["docs/decisions/0001-a.md:3: README.md: no such file"])

    def test_links_inside_a_code_block_are_none(self):
        root = self.tree("```\n[x](docs/gone.md)\n```")
        self.assertEqual(check_links.dead_links(root), [])


if __name__ == "__main__":
    unittest.main()
