#!/usr/bin/env python3
"""Prints what a word processor reads from .docx files, as JSON, for the
report export tests: python-docx opens each file given on the command line."""
import json
import sys

import docx
import docx.table
import docx.text.paragraph
from docx.oxml.ns import qn

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"


def pt(length):
    return None if length is None else round(length.pt, 4)


def alignment(value):
    return None if value is None else str(value).split(" ")[0].split(".")[-1]


def paragraph_facts(p):
    runs = []
    for r in p.runs:
        if r.text:
            runs.append({"text": r.text, "size": pt(r.font.size), "bold": bool(r.bold),
                         "italic": bool(r.italic), "underline": bool(r.underline), "font": r.font.name})
    pictures = [{"width": round(int(e.get("cx")) / 12700, 4), "height": round(int(e.get("cy")) / 12700, 4)}
                for e in p._p.iter("{http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing}extent")]
    breaks = [b for b in p._p.iter(W + "br") if b.get(W + "type") == "page"]
    return {"text": p.text, "alignment": alignment(p.alignment),
            "breakBefore": bool(p.paragraph_format.page_break_before),
            "pageBreaks": len(breaks), "runs": runs, "pictures": pictures}


def table_facts(t):
    tbl_pr = t._tbl.tblPr
    widths = [round(int(c.get(qn("w:w"))) / 20, 4) for c in t._tbl.tblGrid.iter(qn("w:gridCol"))]
    rows = []
    for row in t.rows:
        borders = []
        for cell in row.cells:
            tc_pr = cell._tc.tcPr
            b = tc_pr.find(qn("w:tcBorders")) if tc_pr is not None else None
            sides = [] if b is None else [child.get(qn("w:val")) for child in b]
            borders.append(sides)
        rows.append({"height": pt(row.height), "rule": alignment(row.height_rule), "borders": borders,
                     "texts": [cell.text for cell in row.cells]})
    return {"alignment": alignment(t.alignment), "columns": len(t.columns), "widths": widths, "rows": rows}


def header_facts(section):
    hdr = section.header
    instr = [e.text.strip() for e in hdr._element.iter(W + "instrText")]
    fonts = sorted({r.font.name for p in hdr.paragraphs for r in p.runs if r.font.name})
    sizes = sorted({pt(r.font.size) for p in hdr.paragraphs for r in p.runs if r.font.size})
    return {"text": "".join(p.text for p in hdr.paragraphs), "fields": instr, "fonts": fonts, "sizes": sizes,
            "footer": "".join(p.text for p in section.footer.paragraphs),
            "linked": hdr.is_linked_to_previous}


def facts(path):
    d = docx.Document(path)
    s = d.sections[0]
    body = []
    for child in d.element.body.iterchildren():
        if child.tag == W + "p":
            body.append({"paragraph": paragraph_facts(docx.text.paragraph.Paragraph(child, d))})
        elif child.tag == W + "tbl":
            body.append({"table": table_facts(docx.table.Table(child, d))})
    return {"section": {"left": pt(s.left_margin), "right": pt(s.right_margin), "top": pt(s.top_margin),
                        "bottom": pt(s.bottom_margin), "width": pt(s.page_width), "height": pt(s.page_height),
                        "orientation": alignment(s.orientation)},
            "header": header_facts(s), "body": body,
            "protected": d.settings.element.find(qn("w:documentProtection")) is not None}


print(json.dumps([facts(p) for p in sys.argv[1:]]))
