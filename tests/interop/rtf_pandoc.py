#!/usr/bin/env python3
"""A second reader of marlet's RTF: pandoc's RTF reader (not run by default; needs pandoc,
and soffice for the comparison).

Every .docx of the corpus is converted by marlet and, as the yardstick, by LibreOffice's own
RTF export; pandoc reads both (`pandoc -f rtf -t plain`), and the letter-words of each result
are compared with the body of word/document.xml as rtf_interop.py does (pandoc's "[image]"
placeholders of pictures left out). Prints one line per
document (ours, LibreOffice's), the two means and the number of documents at 0.99 or more.
LibreOffice's RTF is kept in --lo-cache, so a second run only converts with marlet.

usage: rtf_pandoc.py MARLET CORPUS [--lo-cache DIR] [--report FILE] [--min-mean X]
"""
import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rtf_interop import copy_corpus, reference, read_back, similarity, start  # noqa: E402


def pandoc_text(rtf):
    if not os.path.exists(rtf):
        return ""
    try:
        r = subprocess.run(["pandoc", "-f", "rtf", "-t", "plain", "--wrap=none", rtf],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=300)
        # A picture is shown as this placeholder, which is no word of the body.
        return r.stdout.decode("utf-8", "replace").replace("[image]", " ")
    except subprocess.TimeoutExpired:
        return ""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("marlet")
    ap.add_argument("corpus")
    ap.add_argument("--lo-cache")
    ap.add_argument("--report")
    ap.add_argument("--min-mean", type=float, default=0.0)
    a = ap.parse_args()
    started = start(a.corpus, "pandoc", "install pandoc", "rtf-pandoc-")
    if started is None:
        return 77
    work, env = started
    lo = a.lo_cache or os.path.join(work, "lo")
    os.makedirs(lo, exist_ok=True)
    lines = []
    try:
        sources = copy_corpus(a.corpus, work)
        for stem in sorted(sources):
            subprocess.run([a.marlet, os.path.join(work, stem + ".docx")], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=120)
        missing = [s for s in sorted(sources) if not os.path.exists(os.path.join(lo, s + ".rtf"))]
        if missing and shutil.which("soffice"):
            profile = "file://" + os.path.join(lo, "profile")
            for s in missing:
                shutil.copyfile(sources[s][1], os.path.join(lo, s + ".docx"))
            subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--norestore",
                            "--convert-to", "rtf", "--outdir", lo] + [os.path.join(lo, s + ".docx") for s in missing],
                           env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=7200)

        ours, theirs = [], []
        for stem, (key, path) in sorted(sources.items(), key=lambda kv: kv[1][0]):
            ref = reference(path)
            if not ref:
                lines.append("skip %s (no readable body text)" % key)
                continue
            s, _, _ = similarity(ref, read_back(pandoc_text(os.path.join(work, stem + ".rtf"))))
            t, _, _ = similarity(ref, read_back(pandoc_text(os.path.join(lo, stem + ".rtf"))))
            ours.append(s)
            theirs.append(t)
            lines.append("%.3f %.3f %s %s" % (s, t, stem, key))

        def summary(name, scores):
            mean = sum(scores) / len(scores) if scores else 0.0
            return mean, "%s: documents %d, mean %.3f, at 0.99 or more %d" % (
                name, len(scores), mean, sum(1 for s in scores if s >= 0.99))

        mean, line = summary("marlet", ours)
        lines.append(line)
        lines.append(summary("LibreOffice", theirs)[1])
        report = "\n".join(lines)
        print(report)
        if a.report:
            with open(a.report, "w") as f:
                f.write(report + "\n")
        return 1 if mean < a.min_mean else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
