#!/usr/bin/env python3
"""Evaluates one XPath 1.0 expression on an XML file with lxml and prints the result, one item a
line: an element as its name ("{namespace}local" when qualified), a namespace node as
"prefix=uri", anything else as text. Exit status 2 when the file is no well-formed XML."""
import sys

from lxml import etree


def show(item):
    if isinstance(item, etree._Element):
        return item.tag
    if isinstance(item, tuple):
        return "%s=%s" % (item[0] or "", item[1])
    if isinstance(item, bool):
        return "true" if item else "false"
    if isinstance(item, float) and item.is_integer():
        return str(int(item))
    return str(item)


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: xpath_query.py FILE EXPRESSION\n")
        return 1
    try:
        tree = etree.parse(sys.argv[1])
    except etree.XMLSyntaxError as error:
        sys.stderr.write("not well-formed: %s\n" % error)
        return 2
    result = tree.xpath(sys.argv[2])
    items = result if isinstance(result, list) else [result]
    for item in items:
        print(show(item))
    return 0


if __name__ == "__main__":
    sys.exit(main())
