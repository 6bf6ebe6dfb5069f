#!/usr/bin/python3
"""Reads an exported file back with independent readers and prints JSON.

    export_read_back.py csv FILE    the records, read by Python's csv module
                                    (byte-order mark honoured, ";" and quotes)
    export_read_back.py xlsx FILE   every sheet, cell, style and merge as
                                    openpyxl reads them, plus the package's
                                    parts, content types and broken links
"""

import json
import posixpath
import sys
import xml.etree.ElementTree as ET
import zipfile

CT_NS = "{http://schemas.openxmlformats.org/package/2006/content-types}"
REL_NS = "{http://schemas.openxmlformats.org/package/2006/relationships}"


def read_csv(path):
    import csv

    with open(path, encoding="utf-8-sig", newline="") as f:
        return {"rows": list(csv.reader(f, delimiter=";", quotechar='"', strict=True))}


def json_value(value):
    if value is None or isinstance(value, (str, int, float, bool)):
        return value
    return str(value)


def colour(fill):
    if fill is None or fill.fill_type is None:
        return None
    return fill.fgColor.rgb if isinstance(fill.fgColor.rgb, str) else str(fill.fgColor.rgb)


def read_sheets(path):
    import openpyxl
    from openpyxl.cell.cell import MergedCell

    wb = openpyxl.load_workbook(path)
    sheets = []
    for ws in wb.worksheets:
        cells = {}
        for row in ws.iter_rows():
            for c in row:
                if isinstance(c, MergedCell):
                    continue
                if c.value is None and not c.has_style:
                    continue
                cells[c.coordinate] = {
                    "value": json_value(c.value),
                    "type": c.data_type,
                    "bold": bool(c.font.b),
                    "fill": colour(c.fill),
                    "number_format": c.number_format,
                    "border_bottom": c.border.bottom.style if c.border and c.border.bottom else None,
                }
        sheets.append({
            "name": ws.title,
            "cells": cells,
            "merged": sorted(str(r) for r in ws.merged_cells.ranges),
        })
    names = {d.name: d.attr_text for d in wb.defined_names.definedName}
    return {"sheets": sheets, "defined_names": names}


def read_package(path):
    problems = []
    with zipfile.ZipFile(path) as z:
        bad = z.testzip()
        if bad:
            problems.append("damaged entry " + bad)
        names = [n for n in z.namelist() if not n.endswith("/")]
        types = ET.fromstring(z.read("[Content_Types].xml"))
        overrides = {o.get("PartName").lstrip("/"): o.get("ContentType") for o in types.iter(CT_NS + "Override")}
        defaults = {d.get("Extension").lower(): d.get("ContentType") for d in types.iter(CT_NS + "Default")}
        lower = {n.lower(): n for n in names}
        for part in overrides:
            if part.lower() not in lower:
                problems.append("content type for a missing part " + part)
        for name in names:
            ext = name.rsplit(".", 1)[-1].lower() if "." in name else ""
            if name != "[Content_Types].xml" and name not in overrides and ext not in defaults:
                problems.append("no content type for " + name)
        relationships = {}
        for name in names:
            if not name.endswith(".rels"):
                continue
            folder = posixpath.dirname(posixpath.dirname(name))
            for rel in ET.fromstring(z.read(name)).iter(REL_NS + "Relationship"):
                relationships.setdefault(name, []).append(rel.get("Type"))
                if rel.get("TargetMode") == "External":
                    continue
                target = rel.get("Target")
                full = target.lstrip("/") if target.startswith("/") else posixpath.normpath(
                    posixpath.join(folder, target))
                if full.lower() not in lower:
                    problems.append(f"{name} points at a missing part {full}")
        xml_parts = {}
        for name in names:
            if name.endswith(".xml") or name.endswith(".rels"):
                try:
                    ET.fromstring(z.read(name))
                except ET.ParseError as e:
                    problems.append(f"{name} is not well-formed: {e}")
                xml_parts[name] = z.read(name).decode("utf-8", "replace")
    return {"parts": names, "overrides": overrides, "defaults": defaults, "relationships": relationships,
            "problems": problems, "xml": xml_parts}


def main():
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "csv":
        result = read_csv(path)
    elif mode == "xlsx":
        result = read_sheets(path)
        result["package"] = read_package(path)
    else:
        raise SystemExit("unknown mode " + mode)
    json.dump(result, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
