"""The shipped HTML pages keep the Markdown's section links.

    python3 -B doc_links_test.py SOURCE_DIR SHIPPED...

SHIPPED: the documents installed for users (packaging/docs.cmake), as
paths under SOURCE_DIR.
"""

import os
import shutil
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else None
SHIPPED = sys.argv[2:]
del sys.argv[1:]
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
    def convert_source(self, names):
        """names as they stand in the tree, converted in that same layout."""
        files = {}
        for name in names:
            if name.endswith(".md"):
                with open(os.path.join(SOURCE, name), encoding="utf-8") as f:
                    files[name] = f.read()
        folder = convert_tree(files)
        self.addCleanup(shutil.rmtree, folder)
        for name in names:
            if not name.endswith(".md"):
                shutil.copy(os.path.join(SOURCE, name), os.path.join(folder, name))
        return folder

    def test_shipped_documents(self):
        # The layout both packages install: README at the top, the rest
        # under docs/. A link to a developer's page, which is not shipped,
        # is a broken link here.
        self.assertIn("README.md", SHIPPED)
        folder = self.convert_source(SHIPPED)
        expected = sorted(n[: -len(".md")] + ".html" for n in SHIPPED if n.endswith(".md"))
        self.assertEqual([os.path.relpath(p, folder) for p in pages(folder)], expected)
        self.assertFalse([f for _, _, fs in os.walk(folder) for f in fs if f.endswith(".md")])
        self.assertEqual(check_doc_links.broken_links(pages(folder)), [])
        # The README is the front door: every other shipped page is one
        # link away from it.
        readme = check_doc_links.read(os.path.join(folder, "README.html"), {})
        reached = {os.path.normpath(link.split("#")[0]) for tag, link in readme.links if tag == "a"}
        self.assertEqual(sorted(set(expected) - {"README.html"} - reached), [])
        # Not vacuous: the sections pages send a reader to are there.
        guide = check_doc_links.read(os.path.join(folder, "docs", "USER_GUIDE.html"), {})
        for anchor in ("on-windows", "setchange-password", "when-the-port-does-not-open",
                       "nightly-collection", "when-something-fails"):
            self.assertIn(anchor, guide.ids)

    def test_every_document_of_the_tree(self):
        # The developer's pages too, read where they stand.
        names = ["README.md"] + sorted(
            os.path.join("docs", f) for f in os.listdir(os.path.join(SOURCE, "docs"))
        )
        folder = self.convert_source(names)
        self.assertIn("docs/ARCHITECTURE.html", [os.path.relpath(p, folder) for p in pages(folder)])
        self.assertEqual(check_doc_links.broken_links(pages(folder)), [])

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
