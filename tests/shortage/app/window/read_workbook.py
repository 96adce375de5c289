#!/usr/bin/python3
"""Prints what independent readers find in each spreadsheet given, as one JSON document: per
file the sheet names and, per sheet, every row as cells with value, type, number format,
fill colour and text rotation. A .xlsx workbook is read with openpyxl; an XML Spreadsheet 2003
file (.xls) with the standard library's XML parser, its cell styles resolved by hand. The
ruzirizir export tests compare the result with the grids on screen."""
import json
import sys
import xml.etree.ElementTree as ET

SS = "{urn:schemas-microsoft-com:office:spreadsheet}"


def openpyxl_cell(cell):
    fill = cell.fill
    colour = None
    if fill is not None and fill.fill_type == "solid" and fill.fgColor is not None and fill.fgColor.type == "rgb":
        colour = str(fill.fgColor.rgb)[-6:].upper()
    return {
        "v": cell.value,
        "t": cell.data_type,
        "f": cell.number_format,
        "fill": colour,
        "rot": int(cell.alignment.textRotation or 0) if cell.alignment is not None else 0,
    }


def read_xlsx(path):
    import openpyxl

    book = openpyxl.load_workbook(path)
    rows = {s.title: [[openpyxl_cell(c) for c in row] for row in s.iter_rows()] for s in book.worksheets}
    return {"sheets": book.sheetnames, "rows": rows}


def read_xml_spreadsheet(path):
    root = ET.parse(path).getroot()
    styles = {}
    for style in root.iter(SS + "Style"):
        number = style.find(SS + "NumberFormat")
        interior = style.find(SS + "Interior")
        alignment = style.find(SS + "Alignment")
        styles[style.get(SS + "ID")] = {
            "f": number.get(SS + "Format") if number is not None else None,
            "fill": (interior.get(SS + "Color") or "").lstrip("#").upper() or None if interior is not None else None,
            "rot": int(alignment.get(SS + "Rotate") or 0) if alignment is not None else 0,
        }
    names, rows = [], {}
    for sheet in root.iter(SS + "Worksheet"):
        name = sheet.get(SS + "Name")
        names.append(name)
        rows[name] = []
        for row in sheet.iter(SS + "Row"):
            cells = []
            for cell in row.iter(SS + "Cell"):
                data = cell.find(SS + "Data")
                style = styles.get(cell.get(SS + "StyleID"), {"f": None, "fill": None, "rot": 0})
                value, kind = None, "n"
                if data is not None:
                    kind = "n" if data.get(SS + "Type") == "Number" else "s"
                    value = data.text or ""
                    if kind == "n":
                        value = float(value)
                        value = int(value) if value.is_integer() else value
                cells.append(dict(style, v=value, t=kind))
            rows[name].append(cells)
    return {"sheets": names, "rows": rows}


def main(paths):
    out = {p: (read_xlsx(p) if p.lower().endswith(".xlsx") else read_xml_spreadsheet(p)) for p in paths}
    json.dump(out, sys.stdout, ensure_ascii=False, default=str)


if __name__ == "__main__":
    main(sys.argv[1:])
