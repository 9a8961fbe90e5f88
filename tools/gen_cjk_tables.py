#!/usr/bin/env python3
"""Generates the Japanese, Chinese and Korean conversion tables.

    python3 tools/gen_cjk_tables.py [--check] [--report]

writes clientlib/support/charset/cjk_tables_<set>.cpp (one file per character set, both
directions). --check only compares the files in the tree with what would be written
(exit status 1 when they differ); --report prints how each table differs from the
published mapping it was made from.

Where each table comes from (all on a stock Debian 12 machine):

  shiftjis  Windows code page 932 as Python's "cp932" codec decodes it, with these changes:
            - 0x80 is a lead byte, not a single byte (nothing maps to or from it);
            - single bytes 0x00-0x1F are below the table (they convert as themselves);
            - the user-defined area (leads 0xF0-0xF9) is left out: the converters map it
              to U+E000-U+E757 arithmetically.
            Reverse direction: a character with several codes takes the lowest code,
            except that the IBM extensions (0xFA40-0xFC4B) win over the NEC-selected
            duplicates in rows 0xED-0xEE; plus the eight best-fit entries of code page
            932 (U+00A5 -> 5C, U+203E -> 7E, U+00A2, U+00A3, U+00AC, U+2016, U+2212,
            U+301C).
  eucjp     Code page 932's repertoire in EUC form (JIS X 0208 with NEC row 13 and the
            NEC-selected IBM rows 89-92, from the Shift-JIS table above), 0x8E with 0xA0,
            0xA1-0xDF and 0xFD-0xFF (the single-byte entries of code page 932), JIS X 0212
            in the 0x8F plane as Python's "euc_jp" decodes it, and the IBM extensions that
            JIS X 0212 lacks in 0x8F rows 0xF3-0xF4 in the order of glibc's EUC-JP-MS
            charmap (/usr/share/i18n/charmaps/EUC-JP-MS.gz, irreversible lines included).
            Keys: single bytes as themselves, 0x8F sequences as their two bytes minus
            0x8080, two-byte codes as themselves. The user-defined areas are arithmetic.
            Reverse: lowest key, except that the 0x8F plane wins over the NEC-selected rows
            0xF9-0xFC (as the IBM extensions win in Shift-JIS); plus the best-fit entries of
            Shift-JIS in EUC form.
  cp936     Python's "cp936" two-byte codes, plus 0x80 <-> U+20AC.
  cp949     Python's "cp949" two-byte codes.
  cp950     Python's "cp950" two-byte codes without 0xC6A1-0xC6FE and without the row of
            lead 0xC7 (not a lead byte of code page 950). Reverse: Python's encoder picks
            among duplicates (the lowest code).

Every table is stored as rows of 16-bit cells: the key's high byte picks a row
(offset, first low byte, length), the low byte a cell; 0 marks a hole.
"""
import argparse
import codecs
import gzip
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT_DIR = os.path.join(ROOT, "clientlib", "support", "charset")
EUC_JP_MS = "/usr/share/i18n/charmaps/EUC-JP-MS.gz"

# Counts the tables must come out at.
EXPECTED = {
    "shiftjis": (7887, 7497),
    "eucjp": (13671, 13282),
    "cp949": (17048, 17048),
    "cp936": (21792, 21792),
    "cp950": (13503, 13493),
}

BEST_FIT_932 = {0x00A5: 0x5C, 0x203E: 0x7E, 0x00A2: 0x8191, 0x00A3: 0x8192,
                0x00AC: 0x81CA, 0x2016: 0x8161, 0x2212: 0x817C, 0x301C: 0x8160}


def decode_one(encoding, data):
    try:
        text = bytes(data).decode(encoding)
    except UnicodeDecodeError:
        return None
    return ord(text) if len(text) == 1 else None


def two_byte_codes(encoding, leads, trails=range(0x40, 0xFF)):
    table = {}
    for lead in leads:
        for trail in trails:
            value = decode_one(encoding, [lead, trail])
            if value is not None:
                table[lead << 8 | trail] = value
    return table


def shiftjis_decode():
    table = {b: b for b in range(0x20, 0x80)}
    table[0xA0] = 0xF8F0
    for b in range(0xA1, 0xE0):
        table[b] = decode_one("cp932", [b])
    for i, b in enumerate(range(0xFD, 0x100)):
        table[b] = 0xF8F1 + i
    leads = list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD))
    for code, value in two_byte_codes("cp932", leads).items():
        if 0xF0 <= code >> 8 <= 0xF9:
            assert 0xE000 <= value <= 0xE757, hex(code)
            continue
        table[code] = value
    return table


def invert(decode, rank):
    encode = {}
    for code, value in decode.items():
        if value not in encode or rank(code) < rank(encode[value]):
            encode[value] = code
    return encode


def shiftjis_encode(decode):
    encode = invert(decode, lambda c: (1 if c >> 8 in (0xED, 0xEE) else 0, c))
    for value, code in BEST_FIT_932.items():
        assert value not in encode and decode[code] != value
        encode[value] = code
    return encode


def sjis_to_jis(code):
    lead, trail = code >> 8, code & 0xFF
    row = (lead - 0x81) * 2 if lead < 0xA0 else (lead - 0xC1) * 2
    if trail >= 0x9F:
        row += 1
        cell = trail - 0x9F
    else:
        cell = trail - 0x40 - (1 if trail > 0x7F else 0)
    return (row + 0x21) << 8 | (cell + 0x21)


def eucjp_decode(sjis):
    table = {b: b for b in range(0x20, 0x7F)}
    for b in [0xA0] + list(range(0xA1, 0xE0)) + [0xFD, 0xFE, 0xFF]:
        table[b] = sjis[b]
    for code, value in sjis.items():
        if code > 0xFF and code >> 8 < 0xFA:
            table[sjis_to_jis(code) | 0x8080] = value
    for row in range(0xA1, 0xFF):
        for cell in range(0xA1, 0xFF):
            value = decode_one("euc_jp", [0x8F, row, cell])
            if value is not None:
                table[(row << 8 | cell) - 0x8080] = value
    pattern = re.compile(r"^(?:%IRREVERSIBLE%)?<U([0-9A-F]{4})>\s+/x8f/x(f[34])/x([0-9a-f]{2})")
    with gzip.open(EUC_JP_MS, "rt", encoding="ascii", errors="replace") as f:
        for line in f:
            m = pattern.match(line)
            if m:
                key = (int(m.group(2), 16) << 8 | int(m.group(3), 16)) - 0x8080
                assert key not in table
                table[key] = int(m.group(1), 16)
    return table


def eucjp_encode(decode):
    encode = invert(decode, lambda k: (1 if 0xF9A1 <= k <= 0xFCFE else 0,
                                       1 if 0x2121 <= k <= 0x7E7E else 0, k))
    for value, code in BEST_FIT_932.items():
        assert value not in encode
        encode[value] = code if code < 0x80 else sjis_to_jis(code) | 0x8080
    return encode


def python_encode(decode, encoding):
    encode = {}
    for code, value in decode.items():
        if value in encode:
            continue
        try:
            data = chr(value).encode(encoding)
            chosen = int.from_bytes(data, "big")
        except UnicodeEncodeError:
            chosen = None
        if chosen not in decode or decode[chosen] != value:
            chosen = min(c for c, v in decode.items() if v == value)
        encode[value] = chosen
    return encode


def build():
    sets = {}
    sjis = shiftjis_decode()
    sets["shiftjis"] = (sjis, shiftjis_encode(sjis))
    euc = eucjp_decode(sjis)
    sets["eucjp"] = (euc, eucjp_encode(euc))
    cp949 = two_byte_codes("cp949", range(0x81, 0xFE), range(0x41, 0xFF))
    sets["cp949"] = (cp949, python_encode(cp949, "cp949"))
    cp936 = two_byte_codes("cp936", range(0x81, 0xFF))
    cp936[0x80] = 0x20AC
    sets["cp936"] = (cp936, python_encode(cp936, "cp936"))
    cp950 = two_byte_codes("cp950", [l for l in range(0xA1, 0xFA) if l not in (0xC7, 0xC8)])
    cp950 = {c: v for c, v in cp950.items() if not 0xC6A1 <= c <= 0xC6FE}
    sets["cp950"] = (cp950, python_encode(cp950, "cp950"))
    for name, (dec, enc) in sets.items():
        got = (len(dec), len(enc))
        if got != EXPECTED[name]:
            sys.exit("%s: %d/%d entries, expected %d/%d" % ((name,) + got + EXPECTED[name]))
        assert 0 not in dec.values() and 0 not in enc.values()
        assert all(v <= 0xFFFF for v in dec.values())
    return sets


def emit_table(out, symbol, mapping):
    rows = {}
    for key in mapping:
        rows.setdefault(key >> 8, []).append(key & 0xFF)
    row_lines = []
    cells = []
    for high in range(256):
        if high not in rows:
            row_lines.append("{0, 0, 0}")
            continue
        lo, hi = min(rows[high]), max(rows[high])
        row_lines.append("{%d, %d, 0x%X}" % (len(cells), hi - lo + 1, lo))
        cells.extend(mapping.get(high << 8 | low, 0) for low in range(lo, hi + 1))
    out.append("static const CjkRow k%sRows[256] = {" % symbol)
    for i in range(0, 256, 8):
        out.append("    " + ", ".join(row_lines[i:i + 8]) + ",")
    out.append("};")
    out.append("static const uint16_t k%sCells[%d] = {" % (symbol, len(cells)))
    for i in range(0, len(cells), 16):
        out.append("    " + ",".join("0x%X" % c for c in cells[i:i + 16]) + ",")
    out.append("};")
    out.append("extern const CjkTable k%s = {k%sRows, k%sCells, %d};" % (symbol, symbol, symbol, len(mapping)))
    out.append("")


def render(name, dec, enc):
    symbol = {"shiftjis": "ShiftJis", "eucjp": "EucJp", "cp949": "Cp949", "cp936": "Cp936",
              "cp950": "Cp950"}[name]
    out = ["// Generated by tools/gen_cjk_tables.py from the published mappings it describes;",
           "// do not edit. %s: %d codes to Unicode, %d characters from Unicode." % (name, len(dec), len(enc)),
           '#include "clientlib/support/charset/cjk_tables.h"',
           "",
           "namespace clientlib {",
           ""]
    emit_table(out, symbol + "ToUnicode", dec)
    emit_table(out, "UnicodeTo" + symbol, enc)
    out.append("}  // namespace clientlib")
    return "\n".join(out) + "\n"


def report(sets):
    sources = {"shiftjis": "cp932", "cp949": "cp949", "cp936": "cp936", "cp950": "cp950"}
    for name, (dec, enc) in sets.items():
        codec = sources.get(name)
        if codec is None:
            continue
        extra_dec = [c for c, v in dec.items() if c > 0x7F and decode_one(codec, c.to_bytes(1 + (c > 0xFF), "big")) != v]
        diff_enc = []
        for value, code in sorted(enc.items()):
            try:
                ref = int.from_bytes(chr(value).encode(codec), "big")
            except UnicodeEncodeError:
                ref = None
            if ref != code:
                diff_enc.append((value, code, ref))
        print("%s vs Python %s: %d decode entries differ: %s" % (
            name, codec, len(extra_dec), " ".join("%X" % c for c in extra_dec[:12])))
        print("%s vs Python %s: %d encode entries differ, e.g. %s" % (
            name, codec, len(diff_enc),
            " ".join("U+%04X:%X/%s" % (v, c, "-" if r is None else "%X" % r) for v, c, r in diff_enc[:12])))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--report", action="store_true")
    args = parser.parse_args()
    sets = build()
    if args.report:
        report(sets)
        return 0
    stale = []
    for name, (dec, enc) in sets.items():
        path = os.path.join(OUT_DIR, "cjk_tables_%s.cpp" % name)
        text = render(name, dec, enc)
        old = open(path).read() if os.path.exists(path) else None
        if old == text:
            continue
        if args.check:
            stale.append(path)
        else:
            with open(path, "w") as f:
                f.write(text)
    if stale:
        print("out of date: " + " ".join(stale))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
