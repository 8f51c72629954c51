#!/usr/bin/python3
"""Writes the inline pictures of a .docx document, read by python-docx, in
document order into a folder as picture-<n>.<ext>; prints their count."""
import pathlib
import sys

import docx

document = docx.Document(sys.argv[1])
out = pathlib.Path(sys.argv[2])
out.mkdir(parents=True, exist_ok=True)
n = 0
for shape in document.inline_shapes:
    rid = shape._inline.graphic.graphicData.pic.blipFill.blip.embed
    part = document.part.related_parts[rid]
    ext = part.partname.ext
    (out / f"picture-{n}.{ext}").write_bytes(part.blob)
    n += 1
print(n)
