#!/usr/bin/env python3
"""Fails when a label key that the programs' sources use has no en_US or de_DE text in the shipped
Clients/Shared/data/Languages.xml.

    scripts/check-label-texts.py [repository root]
"""
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
KEY = re.compile(r'"((?:label|button|message|dialogHeadline)FRWConfiguration[A-Za-z0-9_]+)"')
SOURCES = ["Clients/ExportServiceConfig/src", "Clients/ExportServiceConfig/app", "Clients/ExportService/src"]

used = {}
for folder in SOURCES:
    for directory, _, files in os.walk(os.path.join(root, folder)):
        for name in files:
            if name.endswith((".cpp", ".h")):
                path = os.path.join(directory, name)
                with open(path, encoding="utf-8") as source:
                    for key in KEY.findall(source.read()):
                        used.setdefault(key, os.path.relpath(path, root))

texts = {}
for language in ElementTree.parse(os.path.join(root, "Clients/Shared/data/Languages.xml")).getroot():
    code = language.get("hreflan")
    if code:
        texts[code] = {label.tag: label.get("Value", "") for label in language}

missing = [f"{key} ({where}): no {code} text"
           for key, where in sorted(used.items())
           for code in ("en_US", "de_DE")
           if not texts.get(code, {}).get(key)]
for line in missing:
    print(line)
print(f"{len(used)} label keys used, {len(missing)} texts missing")
sys.exit(1 if missing else 0)
