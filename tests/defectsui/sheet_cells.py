#!/usr/bin/python3
"""Prints the sheets of an .xlsx workbook and every cell's value and type
as JSON: {"sheets": [...], "rows": [[[value, type], ...], ...]} of the first
sheet, read by openpyxl."""
import json
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
rows = []
for row in sheet.iter_rows(min_row=1, max_row=sheet.max_row):
    rows.append([[cell.value, cell.data_type] for cell in row])
print(json.dumps({"sheets": book.sheetnames, "maxRow": sheet.max_row, "maxColumn": sheet.max_column, "rows": rows}))
