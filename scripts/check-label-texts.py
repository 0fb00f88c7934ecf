#!/usr/bin/env python3
"""Fails when a label key that the programs look up has no en_US or de_DE text in the shipped
Clients/Shared/data/Languages.xml.

The keys looked up are: every quoted key of the form (label|button|message|dialogHeadline)
FRWConfiguration... in the sources, every quoted text handed straight to labelText(...), the labels
of the shipped Global.xml, and the labels the service gives the metadata fields of Global.xml. A key
made at run time from a quoted prefix ("labelFRWConfiguration" + name) cannot be checked and fails
the check too: write such keys whole.

    scripts/check-label-texts.py [repository root]
"""
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
KEY = re.compile(r'"((?:label|button|message|dialogHeadline)FRWConfiguration[A-Za-z0-9_]+)"')
# labelText("x"), labelText(QStringLiteral("x")), labelText(QLatin1String("x")), ...
LOOKUP = re.compile(r'\blabelText\(\s*(?:"([^"\\]*)"|[A-Za-z_:]+\(\s*"([^"\\]*)"\s*\))\s*\)')
# A bare prefix literal joined to something else.
COMPOSED = re.compile(r'"(?:label|button|message|dialogHeadline)FRWConfiguration"\s*\)?\s*\+')
# The language's own attributes, not label keys.
PATTERNS = {"datepattern", "datetimepattern", "timepattern", "country"}
SOURCES = ["Clients/ExportServiceConfig/src", "Clients/ExportServiceConfig/app", "Clients/ExportService/src"]
# The service names a metadata field's label after the field (MetadataXml::fieldLabel).
SERVICE_FIELD_LABELS = "Clients/ExportService/src/output/MetadataXml.cpp"

used = {}
problems = []
for folder in SOURCES:
    for directory, _, files in os.walk(os.path.join(root, folder)):
        for name in files:
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(directory, name)
            where = os.path.relpath(path, root)
            with open(path, encoding="utf-8") as source:
                text = source.read()
            for key in KEY.findall(text) + [a or b for a, b in LOOKUP.findall(text)]:
                if key not in PATTERNS:
                    used.setdefault(key, where)
            if where != SERVICE_FIELD_LABELS:
                for match in COMPOSED.finditer(text):
                    line = text.count("\n", 0, match.start()) + 1
                    problems.append(f"{where}:{line}: a label key made at run time cannot be checked")

glob = ElementTree.parse(os.path.join(root, "Clients/Shared/data/Global.xml")).getroot()
for element in glob.iter():
    label = element.get("Label")
    if label:
        used.setdefault(label, "Clients/Shared/data/Global.xml")
for metadata in glob.iter("Metadata"):
    for field in metadata.iter("Field"):
        key = field.get("Field", "")
        label = ("labelAppCustParam_" + key.upper()) if "customcp" in key.lower() \
            else "labelFRWConfiguration" + key
        used.setdefault(label, SERVICE_FIELD_LABELS)

texts = {}
for language in ElementTree.parse(os.path.join(root, "Clients/Shared/data/Languages.xml")).getroot():
    code = language.get("hreflan")
    if code:
        texts[code] = {label.tag: label.get("Value", "") for label in language}

problems += [f"{key} ({where}): no {code} text"
             for key, where in sorted(used.items())
             for code in ("en_US", "de_DE")
             if not texts.get(code, {}).get(key)]
for line in problems:
    print(line)
print(f"{len(used)} label keys looked up, {len(problems)} problems")
sys.exit(1 if problems else 0)
