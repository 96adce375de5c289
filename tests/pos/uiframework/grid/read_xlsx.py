#!/usr/bin/python3
"""Prints what openpyxl finds in an xlsx workbook, as one JSON document: the sheet names and,
per sheet, its cells (value, type, number format, bold, border styles), column widths, page
header and footer and print title rows. The Excel export tests compare it with the grid."""
import json
import sys

import openpyxl
from openpyxl.utils import get_column_letter


def side(s):
    return s.style if s is not None and s.style else ""


def cell(c):
    return {
        "v": c.value,
        "t": c.data_type,
        "f": c.number_format,
        "b": bool(c.font is not None and c.font.b),
        "border": [side(c.border.left), side(c.border.top), side(c.border.right), side(c.border.bottom)],
        "h": c.alignment.horizontal if c.alignment is not None else None,
        "wrap": bool(c.alignment is not None and c.alignment.wrap_text),
    }


def sheet(ws):
    rows = [[cell(c) for c in row] for row in ws.iter_rows()]
    widths = {}
    for key, dim in ws.column_dimensions.items():
        if dim.width:
            widths[key] = dim.width
    hf = lambda part: part.text if part is not None and part.text is not None else ""
    return {
        "rows": rows,
        "widths": widths,
        "header": hf(ws.oddHeader.center),
        "footer_left": hf(ws.oddFooter.left),
        "footer_right": hf(ws.oddFooter.right),
        "title_rows": str(ws.print_title_rows or ""),
    }


def main(path):
    book = openpyxl.load_workbook(path)
    out = {"sheets": book.sheetnames, "data": {ws.title: sheet(ws) for ws in book.worksheets}}
    json.dump(out, sys.stdout, ensure_ascii=False, default=str)


if __name__ == "__main__":
    main(sys.argv[1])
