#!/usr/bin/env python3
"""Gathers the seed corpora of the fuzz targets: small documents of the shared corpus and
the test fixtures, the parts inside them, and the same packages written as folder trees
(members separated by 0 bytes, each a path line then its content).

    seeds.py OUT_FOLDER [CORPUS_FOLDER]
"""
import hashlib
import os
import sys
import zipfile

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
out = sys.argv[1]
corpus = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, '..', 'shared', 'corpus')

MAX_FILE = 96 * 1024   # larger seeds slow every run down
MAX_PART = 24 * 1024


def put(target, data, name=None):
    folder = os.path.join(out, target)
    os.makedirs(folder, exist_ok=True)
    name = name or hashlib.sha1(data).hexdigest()[:16]
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def files(suffixes, limit, max_size=MAX_FILE, under=None):
    found = []
    top = under or corpus
    if not os.path.isdir(top):
        return found
    for dirpath, _, names in os.walk(top):
        for n in names:
            if n.lower().endswith(suffixes):
                p = os.path.join(dirpath, n)
                size = os.path.getsize(p)
                if 0 < size <= max_size:
                    found.append((size, p))
    found.sort()
    # The smallest and a spread of the rest, so the seeds are not all trivial.
    if len(found) > limit:
        step = len(found) / limit
        found = [found[int(i * step)] for i in range(limit)]
    return [p for _, p in found]


def read(p):
    with open(p, 'rb') as f:
        return f.read()


def members(path):
    try:
        with zipfile.ZipFile(path) as z:
            for info in z.infolist():
                if info.file_size <= MAX_PART and not info.is_dir():
                    yield info.filename, z.read(info)
    except Exception:
        return


def tree(parts):
    return b'\0'.join(name.encode() + b'\n' + data for name, data in parts)


packages = files(('.docx', '.dotx'), 30)
workbooks = files(('.xlsx', '.xlsm'), 30)
sample = os.path.join(root, 'examples', 'sample.xlsx')
if os.path.exists(sample):
    workbooks.append(sample)

for p in packages + workbooks:
    put('zip', read(p))
for p in workbooks:
    put('workbook', read(p))
for p in packages:
    put('docx', read(p))

xml_seeds = 0
for p in packages[:15] + workbooks[:15]:
    parts = [(n, d) for n, d in members(p) if n.endswith(('.xml', '.rels'))]
    if parts:
        put('folder', tree(parts))
    for n, d in parts:
        if n.endswith('styles.xml'):
            put('styles', d)
        if xml_seeds < 120:
            put('xml', d)
            xml_seeds += 1

for p in files(('.xml',), 12, under=os.path.join(corpus, 'word2003')):
    put('xml', read(p))
    put('wml2003', read(p))
for p in files(('.xml',), 4, under=os.path.join(corpus, 'apache-tika')):
    if b'wordml' in read(p)[:4096]:
        put('wml2003', read(p))

for p in files(('.doc', '.xls', '.ppt', '.docx', '.xlsx'), 16, max_size=256 * 1024,
               under=os.path.join(corpus, 'msoffcrypto-tool')):
    data = read(p)
    if data[:8] == b'\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1':
        put('compound', data)

fixtures = os.path.join(root, 'tests', 'fixtures', 'model')
if os.path.isdir(fixtures):
    for n in sorted(os.listdir(fixtures)):
        if n.endswith('.xml'):
            put('intermediate', read(os.path.join(fixtures, n)))

for p in files(('.txt', '.csv'), 12, max_size=8 * 1024):
    put('text', b'\x2e' + read(p))
    put('rtftext', read(p))
