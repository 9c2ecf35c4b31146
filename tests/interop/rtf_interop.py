#!/usr/bin/env python3
"""Reads back the RTF that marlet writes with an independent reader (LibreOffice headless).

Every .docx of the corpus is converted with marlet in a scratch folder; LibreOffice turns
each RTF into UTF-8 text; the words of that text (letters only, in order, case folded) are
compared with the words of the body in word/document.xml (deleted text, field instructions
and text boxes aside). Two small right-to-left documents made here must read back in their
logical order. Prints one line per document, the mean similarity and the number of
documents at 0.99 or more, without and with the list labels that the reader writes in
front of numbered paragraphs (labels that match no word of the body are left out).

usage: rtf_interop.py MARLET CORPUS [--min-mean X] [--report FILE]
"""
import argparse
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile
import xml.etree.ElementTree as ET

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
SKIP = {W + "txbxContent", W + "instrText", W + "delText", W + "del", W + "moveFrom",
        "{urn:schemas-microsoft-com:vml}textbox",
        "{http://schemas.openxmlformats.org/markup-compatibility/2006}Fallback"}
WORD = re.compile(r"[^\W\d_]+")
# A line that starts with a list label, as LibreOffice writes the label of a numbered or
# bulleted paragraph in front of its text: a letter or roman number with ".", ")" or "]", or
# the letter "o" of a bullet. Document.xml holds no such text.
LABEL = re.compile(r"^[ \t]*(?:[\(\[]?(?:[ivxlcdm]{1,6}|[IVXLCDM]{1,6}|[A-Za-z])[.)\]]|o)[ \t]")


def body_text(xml):
    root = ET.fromstring(xml)
    body = root.find(W + "body")
    if body is None:
        return ""
    out = []

    def walk(node):
        if node.tag in SKIP:
            return
        if node.tag == W + "t" and node.text:
            out.append(node.text)
        elif node.tag in (W + "tab", W + "br", W + "cr"):
            out.append(" ")
        for child in node:
            walk(child)
        if node.tag == W + "p":
            out.append("\n")

    walk(body)
    return "".join(out)


def words(text):
    return [w.casefold() for w in WORD.findall(text)]


def read_back(text):
    """Words of a text read back, each with 1 when it may be a list label; soft hyphens,
    which are invisible, are left out."""
    out = []
    for line in text.replace("\u00ad", "").splitlines():
        label = LABEL.match(line) is not None
        for i, w in enumerate(WORD.findall(line)):
            out.append((w.casefold(), label and i == 0))
    return out


def similarity(ref, got):
    """Similarity of the words read back with the reference, without and with the list labels
    that match nothing in the reference."""
    plain = [w for w, _ in got]
    sm = difflib.SequenceMatcher(None, ref, plain, autojunk=False)
    raw = sm.ratio()
    keep = [True] * len(got)
    for op, _, _, b1, b2 in sm.get_opcodes():
        if op in ("insert", "replace"):
            for j in range(b1, b2):
                if got[j][1]:
                    keep[j] = False
    kept = [w for (w, _), k in zip(got, keep) if k]
    return difflib.SequenceMatcher(None, ref, kept, autojunk=False).ratio(), raw, len(kept)


def reference(path):
    try:
        with zipfile.ZipFile(path) as z:
            return words(body_text(z.read("word/document.xml")))
    except Exception:
        return None


def start(corpus, tool, hint, prefix):
    """A scratch folder and the environment of the programs run in it, or None (the run is
    skipped) when the reader or the corpus is missing."""
    if not shutil.which(tool):
        print("%s not found: %s" % (tool, hint))
        return None
    if not os.path.isdir(corpus):
        print("corpus folder not found: " + corpus)
        return None
    work = tempfile.mkdtemp(prefix=prefix)
    return work, dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"))


def copy_corpus(corpus, work):
    """Copies every .docx of the corpus into work as cNNN.docx; answers {stem: (name, path)}."""
    sources = {}
    for dirpath, _, files in os.walk(corpus):
        for f in sorted(files):
            if f.endswith(".docx"):
                path = os.path.join(dirpath, f)
                stem = "c%03d" % len(sources)
                sources[stem] = (os.path.relpath(path, corpus), path)
                shutil.copyfile(path, os.path.join(work, stem + ".docx"))
    return sources


def minimal_docx(path, paragraphs, rtl):
    """A package of one body with the given paragraphs, each a right-to-left run when rtl."""
    ppr = "<w:pPr><w:bidi/></w:pPr>" if rtl else ""
    rpr = "<w:rPr><w:rtl/></w:rPr>" if rtl else ""
    body = "".join('<w:p>%s<w:r>%s<w:t xml:space="preserve">%s</w:t></w:r></w:p>' % (ppr, rpr, p)
                   for p in paragraphs)
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
        z.writestr("_rels/.rels",
                   '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>')
        z.writestr("word/document.xml",
                   '<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
                   '<w:body>%s</w:body></w:document>' % body)


def convert_all(marlet, work, env):
    """marlet over every .docx in work; LibreOffice over every .rtf; answers {stem: text}."""
    docs = sorted(f for f in os.listdir(work) if f.endswith(".docx"))
    for d in docs:
        subprocess.run([marlet, os.path.join(work, d)], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)
    rtfs = sorted(f for f in os.listdir(work) if f.endswith(".rtf"))
    out = os.path.join(work, "txt")
    os.makedirs(out, exist_ok=True)
    profile = "file://" + os.path.join(work, "lo-profile")
    if rtfs:
        subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--norestore",
                        "--convert-to", "txt:Text (encoded):UTF8", "--outdir", out]
                       + [os.path.join(work, r) for r in rtfs],
                       env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=3600)
    texts = {}
    for d in docs:
        stem = d[:-5]
        t = os.path.join(out, stem + ".txt")
        if os.path.exists(t):
            with open(t, encoding="utf-8", errors="replace") as f:
                texts[stem] = f.read().lstrip("\ufeff")
    return docs, texts


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("marlet")
    ap.add_argument("corpus")
    ap.add_argument("--min-mean", type=float, default=0.0)
    ap.add_argument("--report")
    a = ap.parse_args()
    started = start(a.corpus, "soffice", "install libreoffice-writer-nogui", "rtf-interop-")
    if started is None:
        return 77
    work, env = started
    failed = False
    lines = []
    try:
        # Right-to-left text read back in its logical order.
        fixtures = {
            "rtl-hebrew": ["שלום עולם 123 (מבחן)", "אבג 2024-12-19 דהו"],
            "rtl-arabic": ["مرحبا بالعالم 456 (اختبار)", "كتاب 3.14 قلم"],
        }
        for name, paras in fixtures.items():
            minimal_docx(os.path.join(work, name + ".docx"), paras, True)

        sources = copy_corpus(a.corpus, work)
        docs, texts = convert_all(a.marlet, work, env)

        for name, paras in fixtures.items():
            got = [l.strip() for l in texts.get(name, "").splitlines() if l.strip()]
            ok = got == paras
            failed |= not ok
            lines.append("%s %s: %s" % ("ok  " if ok else "FAIL", name, got))

        scores, raws = [], []
        for stem, (key, path) in sorted(sources.items(), key=lambda kv: kv[1][0]):
            ref = reference(path)
            if not ref:
                lines.append("skip %s (no readable body text)" % key)
                continue
            s, r, n = similarity(ref, read_back(texts.get(stem, "")))
            raws.append(r)
            scores.append(s)
            lines.append("%.3f %s (%d words, %d read back; %.3f with the list labels)" % (s, key, len(ref), n, r))
        mean = sum(scores) / len(scores) if scores else 0.0
        high = sum(1 for s in scores if s >= 0.99)
        rawMean = sum(raws) / len(raws) if raws else 0.0
        rawHigh = sum(1 for s in raws if s >= 0.99)
        lines.append("documents %d, mean similarity %.3f, at 0.99 or more %d" % (len(scores), mean, high))
        lines.append("counting list labels as words: mean %.3f, at 0.99 or more %d" % (rawMean, rawHigh))
        if mean < a.min_mean:
            failed = True
            lines.append("FAIL: mean below %.3f" % a.min_mean)
        report = "\n".join(lines)
        print(report)
        if a.report:
            with open(a.report, "w") as f:
                f.write(report + "\n")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
