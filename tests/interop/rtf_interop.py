#!/usr/bin/env python3
"""Reads back the RTF that marlet writes with an independent reader (LibreOffice headless).

Every .docx of the corpus is converted with marlet in a scratch folder; LibreOffice turns
each RTF into UTF-8 text; the words of that text (letters only, in order, case folded) are
compared with the words of the body in word/document.xml (deleted text, field instructions,
ruby text and text boxes aside). Two small right-to-left documents made here must read back in their
logical order. Prints one line per document, the mean similarity and the number of
documents at 0.99 or more, without and with the list labels that the reader writes in
front of numbered paragraphs (labels that match no word of the body are left out).

With --word-cases DIR, the small documents of that folder (built by its build.sh) are read
back instead, each on its own: every word of its body, its text boxes, equations and notes
must be found, and its tables must keep their rows and cells (LibreOffice's XHTML export,
which also holds text boxes, notes and table cells).

usage: rtf_interop.py MARLET CORPUS [--min-mean X] [--report FILE]
       rtf_interop.py MARLET --word-cases DIR [--report FILE]
"""
import argparse
import collections
import difflib
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile
import xml.etree.ElementTree as ET

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
# Ruby text (w:rt) is an annotation over its base, which is the text a reader shows in line.
SKIP = {W + "txbxContent", W + "instrText", W + "delText", W + "del", W + "moveFrom", W + "rt",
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
    return scratch(prefix)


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


def convert_all(marlet, work, env, target="txt:Text (encoded):UTF8"):
    """marlet over every .docx in work; LibreOffice over every .rtf, into target (a filter
    whose name starts with the file suffix); answers the documents and {stem: text}."""
    docs = sorted(f for f in os.listdir(work) if f.endswith(".docx"))
    for d in docs:
        subprocess.run([marlet, os.path.join(work, d)], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)
    rtfs = sorted(f for f in os.listdir(work) if f.endswith(".rtf"))
    suffix = target.split(":")[0]
    out = os.path.join(work, suffix)
    os.makedirs(out, exist_ok=True)
    profile = "file://" + os.path.join(work, "lo-profile")
    if rtfs:
        subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--norestore",
                        "--convert-to", target, "--outdir", out]
                       + [os.path.join(work, r) for r in rtfs],
                       env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=3600)
    texts = {}
    for d in docs:
        stem = d[:-5]
        t = os.path.join(out, stem + "." + suffix)
        if os.path.exists(t):
            with open(t, encoding="utf-8", errors="replace") as f:
                texts[stem] = f.read().lstrip("\ufeff")
    return docs, texts


M = "{http://schemas.openxmlformats.org/officeDocument/2006/math}"
PKG = "{http://schemas.openxmlformats.org/package/2006/relationships}"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
# What a case's reader must find: the body's text as above, and also its text boxes, its
# equations and its notes.
CASE_SKIP = SKIP - {W + "txbxContent", "{urn:schemas-microsoft-com:vml}textbox"}


def case_reference(path):
    """(words, rows, cells, raw) of a case: its main part is where _rels/.rels says; its notes
    are the parts that part's relationships name. raw: the words of field instructions and
    picture data, which are never text."""
    with zipfile.ZipFile(path) as z:
        names = set(z.namelist())
        main = "word/document.xml"
        for r in ET.fromstring(z.read("_rels/.rels")).iter(PKG + "Relationship"):
            if r.get("Type") == REL + "officeDocument":
                main = r.get("Target").lstrip("/")
        parts = [main]
        folder, base = os.path.split(main)
        rels = os.path.join(folder, "_rels", base + ".rels")
        if rels in names:
            for r in ET.fromstring(z.read(rels)).iter(PKG + "Relationship"):
                if r.get("Type") in (REL + "footnotes", REL + "endnotes"):
                    parts.append(os.path.normpath(os.path.join(folder, r.get("Target"))))
        out, raw, counts = [], [], collections.Counter()

        def walk(node):
            if node.tag in (W + "instrText", W + "binData") and node.text:
                raw.append(node.text + " ")
            if node.tag in CASE_SKIP:
                return
            if node.tag in (W + "t", M + "t") and node.text:
                out.append(node.text)
            elif node.tag in (W + "tab", W + "br", W + "cr", W + "p"):
                out.append(" ")
            counts[node.tag] += 1
            for child in node:
                walk(child)
            if node.tag == W + "p":  # a text box's paragraph inside another
                out.append(" ")

        for i, part in enumerate(parts):
            if part not in names:
                continue
            root = ET.fromstring(z.read(part))
            top = root.find(W + "body") if i == 0 else root
            if top is None:
                continue
            rows, cells = counts[W + "tr"], counts[W + "tc"]
            walk(top)
            if i > 0:  # tables of notes are not counted
                counts[W + "tr"], counts[W + "tc"] = rows, cells
            out.append("\n")
    return words("".join(out)), counts[W + "tr"], counts[W + "tc"], words("".join(raw))


def xhtml_read_back(text):
    """(words, rows, cells) of LibreOffice's XHTML export."""
    text = re.sub(r"(?s)<head.*?</head>|<!--.*?-->", " ", text)
    rows = len(re.findall(r"<tr[\s>]", text))
    cells = len(re.findall(r"<t[dh][\s>]", text))
    return words(html.unescape(re.sub(r"<[^>]*>", " ", text))), rows, cells


def run_word_cases(marlet, cases, work, env):
    """One line per case; answers (lines, failed)."""
    built = os.path.join(work, "cases")
    subprocess.run(["bash", os.path.join(cases, "build.sh"), built], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=600)
    if not os.path.isdir(built) or not any(f.endswith(".docx") for f in os.listdir(built)):
        return ["FAIL: build.sh of %s built no case" % cases], True
    docs, pages = convert_all(marlet, built, env, "html:XHTML Writer File:UTF8")
    lines, failed = [], False
    for d in docs:
        stem = d[:-5]
        ref, rows, cells, raw = case_reference(os.path.join(built, d))
        if not os.path.exists(os.path.join(built, stem + ".rtf")):
            problems = ["not converted"]
        elif stem not in pages:
            problems = ["not read back"]
        else:
            got, gotRows, gotCells = xhtml_read_back(pages[stem])
            missing = list((collections.Counter(ref) - collections.Counter(got)).elements())
            extra = list((collections.Counter(got) - collections.Counter(ref)).elements())
            problems = []
            if missing:
                problems.append("missing words %s" % missing)
            leaked = sorted(set(extra) & set(raw))
            if leaked:
                problems.append("instruction or picture data as text %s" % leaked)
            if gotRows != rows or gotCells != cells:
                problems.append("rows %d of %d, cells %d of %d" % (gotRows, rows, gotCells, cells))
            if extra and not problems:
                lines.append("note %s: words beyond the body %s" % (stem, extra))
        failed |= bool(problems)
        lines.append("%s %s (%d words, %d rows, %d cells)%s" % ("FAIL" if problems else "ok  ", stem, len(ref), rows,
                                                              cells, ": " + "; ".join(problems) if problems else ""))
    lines.append("word cases %d, failed %d" % (len(docs), sum(1 for l in lines if l.startswith("FAIL"))))
    return lines, failed


def scratch(prefix):
    """A scratch folder, and an environment whose home and settings lie in it."""
    work = tempfile.mkdtemp(prefix=prefix)
    env = dict(os.environ)
    env["HOME"] = work
    env["XDG_CONFIG_HOME"] = os.path.join(work, "config")
    env["XDG_CACHE_HOME"] = os.path.join(work, "cache")
    env["TMPDIR"] = work
    env.pop("XDG_RUNTIME_DIR", None)
    # Results are not opened in the desktop's applications afterwards.
    env["MARLET_TEST"] = "1"
    return work, env


def show(lines, path):
    report = "\n".join(lines)
    print(report)
    if path:
        with open(path, "w") as f:
            f.write(report + "\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("marlet")
    ap.add_argument("corpus", nargs="?")
    ap.add_argument("--min-mean", type=float, default=0.0)
    ap.add_argument("--report")
    ap.add_argument("--word-cases")
    a = ap.parse_args()
    if a.word_cases is not None:
        if not shutil.which("soffice"):
            print("soffice not found: install libreoffice-writer-nogui")
            return 77
        if not os.path.isfile(os.path.join(a.word_cases, "build.sh")):
            print("word cases folder not found: " + a.word_cases)
            return 77
        work, env = scratch("rtf-interop-cases-")
        try:
            lines, failed = run_word_cases(a.marlet, a.word_cases, work, env)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        show(lines, a.report)
        return 1 if failed else 0
    if not a.corpus:
        ap.error("the corpus folder is needed without --word-cases")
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
        show(lines, a.report)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
