#!/usr/bin/python3
"""Turns the project's Markdown documents into pages any PC opens.

    doc_html.py FOLDER

Every *.md below FOLDER is replaced by an .html of the same name. Headings
get the ids the repository's own viewer gives them, so a link such as
README.md#on-windows works in the HTML as it does in the Markdown, and a
link to another document points to its page. Each page is written beside
itself and renamed, so a failed run leaves no half page.
"""

import html
import os
import re
import sys
import tempfile

import markdown

STYLE = (
    "body{font-family:sans-serif;max-width:50em;margin:auto;padding:1em}"
    "pre,code{background:#f4f4f4}table{border-collapse:collapse}"
    "td,th{border:1px solid #ccc;padding:.2em .5em}"
)


def slug(text, separator="-"):
    """A heading's id as the repository's viewer makes it: lower case,
    punctuation dropped (letters of any script, digits, '_' and '-' stay),
    each space a hyphen. Repeats get -1, -2 ... from unique_slugs()."""
    text = re.sub(r"[^\w\- ]", "", text.strip().lower())
    return text.replace(" ", separator)


class UniqueSlugs:
    """The toc extension adds _1 to a repeated id; the viewer adds -1."""

    def __init__(self):
        self.seen = {}

    def __call__(self, text, separator):
        base = slug(text, separator)
        count = self.seen.get(base, 0)
        self.seen[base] = count + 1
        return base if count == 0 else f"{base}-{count}"


def convert(source_text):
    body = markdown.markdown(
        source_text,
        extensions=["tables", "fenced_code", "toc"],
        extension_configs={"toc": {"slugify": UniqueSlugs(), "permalink": False}},
    )
    # Links only, and only those within the pages: a sentence naming
    # README.md stays as it is, and so does a link to another site.
    return re.sub(
        r'href="(?![a-zA-Z][a-zA-Z0-9+.-]*:)([^"#]*)\.md(#[^"]*)?"',
        lambda m: f'href="{m.group(1)}.html{m.group(2) or ""}"',
        body,
    )


def page(source_text):
    first = source_text.splitlines()[0] if source_text else ""
    title = html.escape(re.sub(r"^#+\s*", "", first))
    return (
        "<!DOCTYPE html>\n"
        f'<html><head><meta charset="utf-8"><title>{title}</title>\n'
        f"<style>{STYLE}</style></head><body>\n"
        f"{convert(source_text)}\n"
        "</body></html>\n"
    )


def write_page(source, target):
    with open(source, encoding="utf-8") as f:
        text = f.read()
    folder = os.path.dirname(os.path.abspath(target))
    fd, temporary = tempfile.mkstemp(dir=folder, prefix=".", suffix=".part")
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as out:
            out.write(page(text))
            out.flush()
            os.fsync(out.fileno())
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(temporary, 0o644 & ~umask)
        os.replace(temporary, target)
    except BaseException:
        os.unlink(temporary)
        raise


def main(argv):
    if len(argv) != 2 or not os.path.isdir(argv[1]):
        print("usage: doc_html.py FOLDER", file=sys.stderr)
        return 2
    sources = []
    for folder, _, files in os.walk(argv[1]):
        sources += [os.path.join(folder, f) for f in files if f.endswith(".md")]
    # Every page first, then the sources go: a failure keeps the folder whole.
    for source in sorted(sources):
        write_page(source, source[: -len(".md")] + ".html")
    for source in sources:
        os.unlink(source)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
