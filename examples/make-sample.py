#!/usr/bin/env python3
"""Writes sample.xlsx: a small two-sheet workbook made for trying the converter.

It holds shared strings (one with a comma, one with quotes, one with a line break),
numbers under built-in and custom formats, dates, a percentage, booleans, a formula with
its cached value and an empty cell in the middle of a row.
"""
import os
import zipfile
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))

STRINGS = [
    "Item", "Date", "Amount", "Share", "Paid",
    "Rent", "Groceries, weekly", 'Mug "Best Dad"', "Total",
    "Note", "Checked by the treasurer\non the last day of the month.",
]

def s(i):
    return ("s", i)

# (reference, value, style); value ("s", index) is a shared string, ("b", 0/1) a boolean,
# ("f", formula, cached) a formula, a number otherwise.
BUDGET = [
    [("A1", s(0), 0), ("B1", s(1), 0), ("C1", s(2), 0), ("D1", s(3), 0), ("E1", s(4), 0)],
    [("A2", s(5), 0), ("B2", 45322, 1), ("C2", 1250.5, 2), ("D2", 0.35, 3), ("E2", ("b", 1), 0)],
    [("A3", s(6), 0), ("B3", 45337, 1), ("C3", 312.25, 2), ("D3", 0.0875, 3), ("E3", ("b", 0), 0)],
    [("A4", s(7), 0), ("B4", 45350.75, 4), ("C4", -12, 2), ("E4", ("b", 1), 0)],
    [("A5", s(8), 0), ("C5", ("f", "SUM(C2:C4)", 1550.75), 2), ("D5", 1234567.891, 5)],
]
NOTES = [
    [("A1", s(9), 0)],
    [("A2", s(10), 0)],
]

def cell(ref, value, style):
    attrs = f' r="{ref}"' + (f' s="{style}"' if style else "")
    if isinstance(value, tuple) and value[0] == "s":
        return f'<c{attrs} t="s"><v>{value[1]}</v></c>'
    if isinstance(value, tuple) and value[0] == "b":
        return f'<c{attrs} t="b"><v>{value[1]}</v></c>'
    if isinstance(value, tuple) and value[0] == "f":
        return f'<c{attrs}><f>{escape(value[1])}</f><v>{value[2]!r}</v></c>'
    return f'<c{attrs}><v>{value!r}</v></c>'

def sheet(rows, dimension):
    body = "".join(
        f'<row r="{n + 1}">' + "".join(cell(*c) for c in row) + "</row>" for n, row in enumerate(rows))
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
            f'<dimension ref="{dimension}"/><sheetData>{body}</sheetData></worksheet>')

NS_MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
NS_REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
NS_PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
CT = "application/vnd.openxmlformats-officedocument.spreadsheetml"

PARTS = {
    "[Content_Types].xml":
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        f'<Override PartName="/xl/workbook.xml" ContentType="{CT}.sheet.main+xml"/>'
        f'<Override PartName="/xl/worksheets/sheet1.xml" ContentType="{CT}.worksheet+xml"/>'
        f'<Override PartName="/xl/worksheets/sheet2.xml" ContentType="{CT}.worksheet+xml"/>'
        f'<Override PartName="/xl/sharedStrings.xml" ContentType="{CT}.sharedStrings+xml"/>'
        f'<Override PartName="/xl/styles.xml" ContentType="{CT}.styles+xml"/>'
        '</Types>',
    "_rels/.rels":
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        f'<Relationships xmlns="{NS_PKG}">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
        'relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>',
    "xl/workbook.xml":
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        f'<workbook xmlns="{NS_MAIN}" xmlns:r="{NS_REL}"><sheets>'
        '<sheet name="Budget" sheetId="1" r:id="rId1"/><sheet name="Notes" sheetId="2" r:id="rId2"/>'
        '</sheets></workbook>',
    "xl/_rels/workbook.xml.rels":
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        f'<Relationships xmlns="{NS_PKG}">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
        'relationships/worksheet" Target="worksheets/sheet1.xml"/>'
        '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
        'relationships/worksheet" Target="worksheets/sheet2.xml"/>'
        '<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
        'relationships/sharedStrings" Target="sharedStrings.xml"/>'
        '<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
        'relationships/styles" Target="styles.xml"/></Relationships>',
    "xl/sharedStrings.xml":
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        f'<sst xmlns="{NS_MAIN}" count="{len(STRINGS)}" uniqueCount="{len(STRINGS)}">'
        + "".join(f'<si><t xml:space="preserve">{escape(t)}</t></si>' for t in STRINGS) + "</sst>",
    # Cell formats: 0 General, 1 a custom date, 2 built-in #,##0.00, 3 a custom
    # percentage, 4 a custom date and time, 5 built-in #,##0.
    "xl/styles.xml":
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        f'<styleSheet xmlns="{NS_MAIN}">'
        '<numFmts count="3"><numFmt numFmtId="164" formatCode="yyyy\\-mm\\-dd"/>'
        '<numFmt numFmtId="165" formatCode="0.0%"/>'
        '<numFmt numFmtId="166" formatCode="yyyy\\-mm\\-dd\\ hh:mm"/></numFmts>'
        '<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>'
        '<fills count="1"><fill><patternFill patternType="none"/></fill></fills>'
        '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
        '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
        '<cellXfs count="6">'
        '<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
        '<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
        '<xf numFmtId="4" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
        '<xf numFmtId="165" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
        '<xf numFmtId="166" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
        '<xf numFmtId="3" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
        '</cellXfs></styleSheet>',
    "xl/worksheets/sheet1.xml": sheet(BUDGET, "A1:E5"),
    "xl/worksheets/sheet2.xml": sheet(NOTES, "A1:A2"),
}

def main():
    path = os.path.join(HERE, "sample.xlsx")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in PARTS.items():
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, text.encode("utf-8"))
    print(path)

if __name__ == "__main__":
    main()
