#!/usr/bin/env python3
"""Writes sample.docx: a short Word document made for trying the converter.

It holds a title and a heading in styles, bold, italic and coloured runs, a numbered
list, a hyperlink, a two-column table with a header row, a header and a footer, a
footnote and a tracked insertion.
"""
import os
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
CT = "application/vnd.openxmlformats-officedocument.wordprocessingml"
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'


def run(text, props=""):
    rpr = f"<w:rPr>{props}</w:rPr>" if props else ""
    return f'<w:r>{rpr}<w:t xml:space="preserve">{text}</w:t></w:r>'


def para(runs, props=""):
    ppr = f"<w:pPr>{props}</w:pPr>" if props else ""
    return f"<w:p>{ppr}{runs}</w:p>"


def cell(text, width, bold=False):
    return (f'<w:tc><w:tcPr><w:tcW w:w="{width}" w:type="dxa"/></w:tcPr>'
            + para(run(text, "<w:b/>" if bold else "")) + "</w:tc>")


def row(cells, header=False):
    trpr = "<w:trPr><w:tblHeader/></w:trPr>" if header else ""
    return f"<w:tr>{trpr}{''.join(cells)}</w:tr>"


ITEMS = [("Rent", "1,250.50"), ("Groceries", "312.25"), ("Books", "48.00")]

BODY = "".join([
    para(run("Monthly report"), '<w:pStyle w:val="Title"/>'),
    para(run("This report sums up the month. It was written ") + run("by hand", "<w:i/>")
         + run(" and it keeps ") + run("bold", "<w:b/>") + run(", ")
         + run("red", '<w:color w:val="C00000"/>') + run(" and plain words.")
         + '<w:r><w:footnoteReference w:id="1"/></w:r>'),
    para(run("What was done"), '<w:pStyle w:val="Heading1"/>'),
    para(run("Paid the rent on time."), '<w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr>'),
    para(run("Ordered the books for the next term."),
         '<w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr>'),
    para(run("Read the ") + '<w:hyperlink r:id="rId10">'
         + run("minutes of the meeting", '<w:u w:val="single"/>') + "</w:hyperlink>"
         + run(" for the details.")),
    para(run("Spending"), '<w:pStyle w:val="Heading1"/>'),
    '<w:tbl><w:tblPr><w:tblW w:w="6000" w:type="dxa"/><w:tblBorders>'
    '<w:top w:val="single" w:sz="4" w:space="0" w:color="000000"/>'
    '<w:bottom w:val="single" w:sz="4" w:space="0" w:color="000000"/>'
    '<w:insideH w:val="single" w:sz="4" w:space="0" w:color="000000"/></w:tblBorders></w:tblPr>'
    '<w:tblGrid><w:gridCol w:w="3000"/><w:gridCol w:w="3000"/></w:tblGrid>'
    + row([cell("Item", 3000, True), cell("Amount", 3000, True)], header=True)
    + "".join(row([cell(a, 3000), cell(b, 3000)]) for a, b in ITEMS)
    + "</w:tbl>",
    para(run("The total was ")
         + '<w:ins w:id="5" w:author="Ann Example" w:date="2026-11-30T10:00:00Z">'
         + run("1,610.75") + "</w:ins>" + run(".")),
])

SECT = ('<w:sectPr><w:headerReference w:type="default" r:id="rId11"/>'
        '<w:footerReference w:type="default" r:id="rId12"/>'
        '<w:pgSz w:w="12240" w:h="15840"/>'
        '<w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" w:header="720" '
        'w:footer="720" w:gutter="0"/></w:sectPr>')

DOCUMENT = (DECL + f'<w:document xmlns:w="{W}" xmlns:r="{R}"><w:body>{BODY}{SECT}</w:body></w:document>')

STYLES = (DECL + f'<w:styles xmlns:w="{W}"><w:docDefaults><w:rPrDefault><w:rPr>'
          '<w:rFonts w:ascii="Liberation Serif" w:hAnsi="Liberation Serif"/><w:sz w:val="24"/></w:rPr>'
          '</w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after="120"/></w:pPr></w:pPrDefault>'
          '</w:docDefaults>'
          '<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>'
          '<w:style w:type="paragraph" w:styleId="Title"><w:name w:val="Title"/><w:basedOn w:val="Normal"/>'
          '<w:pPr><w:jc w:val="center"/></w:pPr><w:rPr><w:b/><w:sz w:val="40"/></w:rPr></w:style>'
          '<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/>'
          '<w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:pPr><w:keepNext/>'
          '<w:spacing w:before="240"/><w:outlineLvl w:val="0"/></w:pPr><w:rPr><w:b/><w:sz w:val="28"/>'
          '</w:rPr></w:style></w:styles>')

NUMBERING = (DECL + f'<w:numbering xmlns:w="{W}"><w:abstractNum w:abstractNumId="0">'
             '<w:multiLevelType w:val="singleLevel"/><w:lvl w:ilvl="0"><w:start w:val="1"/>'
             '<w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/><w:lvlJc w:val="left"/>'
             '<w:pPr><w:ind w:left="720" w:hanging="360"/></w:pPr></w:lvl></w:abstractNum>'
             '<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num></w:numbering>')

HEADER = DECL + f'<w:hdr xmlns:w="{W}">' + para(run("Household accounts"), '<w:jc w:val="right"/>') + "</w:hdr>"
FOOTER = DECL + f'<w:ftr xmlns:w="{W}">' + para(run("Page ") + '<w:fldSimple w:instr=" PAGE "><w:r><w:t>1</w:t></w:r></w:fldSimple>') + "</w:ftr>"
FOOTNOTES = (DECL + f'<w:footnotes xmlns:w="{W}">'
             '<w:footnote w:type="separator" w:id="-1"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>'
             '<w:footnote w:type="continuationSeparator" w:id="0"><w:p><w:r><w:continuationSeparator/></w:r></w:p></w:footnote>'
             '<w:footnote w:id="1"><w:p><w:r><w:footnoteRef/></w:r>' + run(" Figures are in euros.") + '</w:p></w:footnote>'
             '</w:footnotes>')

DOC_RELS = (DECL + f'<Relationships xmlns="{PKG}">'
            f'<Relationship Id="rId1" Type="{R}/styles" Target="styles.xml"/>'
            f'<Relationship Id="rId2" Type="{R}/numbering" Target="numbering.xml"/>'
            f'<Relationship Id="rId3" Type="{R}/footnotes" Target="footnotes.xml"/>'
            f'<Relationship Id="rId10" Type="{R}/hyperlink" Target="https://example.org/minutes" TargetMode="External"/>'
            f'<Relationship Id="rId11" Type="{R}/header" Target="header1.xml"/>'
            f'<Relationship Id="rId12" Type="{R}/footer" Target="footer1.xml"/>'
            '</Relationships>')

ROOT_RELS = (DECL + f'<Relationships xmlns="{PKG}">'
             f'<Relationship Id="rId1" Type="{R}/officeDocument" Target="word/document.xml"/>'
             '</Relationships>')

TYPES = (DECL + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
         '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
         '<Default Extension="xml" ContentType="application/xml"/>'
         f'<Override PartName="/word/document.xml" ContentType="{CT}.document.main+xml"/>'
         f'<Override PartName="/word/styles.xml" ContentType="{CT}.styles+xml"/>'
         f'<Override PartName="/word/numbering.xml" ContentType="{CT}.numbering+xml"/>'
         f'<Override PartName="/word/footnotes.xml" ContentType="{CT}.footnotes+xml"/>'
         f'<Override PartName="/word/header1.xml" ContentType="{CT}.header+xml"/>'
         f'<Override PartName="/word/footer1.xml" ContentType="{CT}.footer+xml"/>'
         '</Types>')

PARTS = [("[Content_Types].xml", TYPES), ("_rels/.rels", ROOT_RELS), ("word/document.xml", DOCUMENT),
         ("word/_rels/document.xml.rels", DOC_RELS), ("word/styles.xml", STYLES),
         ("word/numbering.xml", NUMBERING), ("word/footnotes.xml", FOOTNOTES),
         ("word/header1.xml", HEADER), ("word/footer1.xml", FOOTER)]

with zipfile.ZipFile(os.path.join(HERE, "sample.docx"), "w", zipfile.ZIP_DEFLATED) as z:
    for name, text in PARTS:
        info = zipfile.ZipInfo(name, date_time=(2026, 12, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, text)
