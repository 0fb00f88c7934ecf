#!/usr/bin/env python3
"""Evaluates XPath 1.0 expressions on one XML file with lxml and prints one line per
expression: a node-set as the text of its items joined by "|" (an element's text, an attribute's
value, a namespace node as "prefix=uri"), a number without a trailing ".0", a boolean as
"true"/"false", a string as it is. An expression written "name:EXPRESSION" shows its elements by
name instead ("{namespace}local" when qualified). Exit status 2 when the file is no well-formed
XML."""
import sys

from lxml import etree


def show(item, names=False):
    if isinstance(item, etree._Element):
        return item.tag if names else (item.text or "")
    if isinstance(item, tuple):
        return "%s=%s" % (item[0] or "", item[1])
    if isinstance(item, bool):
        return "true" if item else "false"
    if isinstance(item, float) and item.is_integer():
        return str(int(item))
    return str(item)


def main():
    sys.stdout.reconfigure(encoding="utf-8")
    if len(sys.argv) < 3:
        sys.stderr.write("usage: xpath_batch.py FILE EXPRESSION...\n")
        return 1
    try:
        tree = etree.parse(sys.argv[1])
    except etree.XMLSyntaxError as error:
        sys.stderr.write("not well-formed: %s\n" % error)
        return 2
    for expression in sys.argv[2:]:
        names = expression.startswith("name:")
        result = tree.xpath(expression[len("name:"):] if names else expression)
        items = result if isinstance(result, list) else [result]
        print("|".join(show(item, names).replace("\n", " ") for item in items))
    return 0


if __name__ == "__main__":
    sys.exit(main())
