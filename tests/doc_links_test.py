"""The shipped HTML pages keep the Markdown's section links.

    python3 -B doc_links_test.py SOURCE_DIR
"""

import os
import shutil
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
sys.path.insert(0, os.path.join(SOURCE or ".", "scripts"))

import check_doc_links  # noqa: E402
import doc_html  # noqa: E402


def convert_tree(files):
    """files: {relative path: text}; returns the folder with the pages."""
    folder = tempfile.mkdtemp(prefix="doc-links-")
    for name, text in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    if doc_html.main(["doc_html.py", folder]) != 0:
        raise RuntimeError("conversion failed")
    return folder


def pages(folder):
    return sorted(
        os.path.join(d, f) for d, _, fs in os.walk(folder) for f in fs if f.endswith(".html")
    )


class DocLinks(unittest.TestCase):
    def test_shipped_documents(self):
        # The layout the Windows edition installs: README at the top, the
        # rest under docs/.
        files = {}
        for name in ("README.md", "docs/USER_GUIDE.md", "docs/ARCHITECTURE.md"):
            with open(os.path.join(SOURCE, name), encoding="utf-8") as f:
                files[name] = f.read()
        folder = convert_tree(files)
        self.addCleanup(shutil.rmtree, folder)
        shutil.copy(os.path.join(SOURCE, "docs", "window.png"), os.path.join(folder, "docs"))
        self.assertEqual(
            [os.path.relpath(p, folder) for p in pages(folder)],
            ["README.html", "docs/ARCHITECTURE.html", "docs/USER_GUIDE.html"],
        )
        self.assertFalse([f for _, _, fs in os.walk(folder) for f in fs if f.endswith(".md")])
        self.assertEqual(check_doc_links.broken_links(pages(folder)), [])
        # Not vacuous: the sections the README sends a reader to are there.
        guide = check_doc_links.read(os.path.join(folder, "docs", "USER_GUIDE.html"), {})
        for anchor in ("on-windows", "setchange-password", "when-the-port-does-not-open"):
            self.assertIn(anchor, guide.ids)

    def test_ids_and_broken_links(self):
        folder = convert_tree(
            {
                "a.md": "# Set/Change Password\n\n## Other device…\n\n## Émile's `café`\n\n"
                "## Notes\n\n## Notes\n\n"
                "[1](#setchange-password) [2](#other-device) [3](#émiles-café) "
                "[4](#notes-1) [5](b.md#far-section) [6](https://example.invalid/x.md) "
                "[7](#nowhere) [8](missing.md) [9](b.md#absent) ![](pic.png)\n\n"
                "A sentence naming b.md stays.\n",
                "b.md": "# Far section\n",
            }
        )
        self.addCleanup(shutil.rmtree, folder)
        a = os.path.join(folder, "a.html")
        with open(a, encoding="utf-8") as f:
            text = f.read()
        self.assertIn('href="https://example.invalid/x.md"', text)
        self.assertIn("naming b.md stays", text)
        broken = check_doc_links.broken_links(pages(folder))
        self.assertEqual(
            [line.split(": ")[1] for line in broken],
            ["#nowhere", "missing.html", "b.html#absent", "pic.png"],
        )


if __name__ == "__main__":
    unittest.main(verbosity=2)
