#!/usr/bin/python3
"""Checks that every link between the shipped pages leads somewhere.

    check_doc_links.py PAGE.html...

A link to another file must name one that exists beside the pages, and a
link with a fragment (#on-windows) an id or a name in its target page.
Links that leave the pages (http:, https:, mailto:) are not followed. Each
broken link is named with its page; the exit status is 1 when there is one.
"""

import os
import sys
from html.parser import HTMLParser
from urllib.parse import unquote, urlsplit


class Page(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.ids = set()
        self.links = []

    def handle_starttag(self, tag, attrs):
        attributes = dict(attrs)
        if attributes.get("id"):
            self.ids.add(attributes["id"])
        if tag == "a" and attributes.get("name"):
            self.ids.add(attributes["name"])
        for key in ("href", "src"):
            if attributes.get(key) is not None:
                self.links.append((tag, attributes[key]))


def read(path, cache):
    path = os.path.realpath(path)
    if path not in cache:
        page = Page()
        with open(path, encoding="utf-8") as f:
            page.feed(f.read())
        cache[path] = page
    return cache[path]


def broken_links(pages):
    cache = {}
    broken = []
    for name in pages:
        page = read(name, cache)
        for tag, link in page.links:
            parts = urlsplit(link)
            if parts.scheme or parts.netloc:
                continue
            if parts.path:
                target = os.path.join(os.path.dirname(name), unquote(parts.path))
                if not os.path.exists(target):
                    broken.append(f"{name}: {link}: no file {target}")
                    continue
            else:
                target = name
            if parts.fragment:
                if not target.endswith((".html", ".htm")):
                    broken.append(f"{name}: {link}: a fragment in a page that is not HTML")
                elif unquote(parts.fragment) not in read(target, cache).ids:
                    broken.append(f"{name}: {link}: no id '{parts.fragment}' in {target}")
    return broken


def main(argv):
    if len(argv) < 2:
        print("usage: check_doc_links.py PAGE.html...", file=sys.stderr)
        return 2
    broken = broken_links(argv[1:])
    for line in broken:
        print(line, file=sys.stderr)
    if broken:
        print(f"{len(broken)} broken link(s)", file=sys.stderr)
        return 1
    print(f"{len(argv) - 1} page(s): every link resolves")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
