#!/usr/bin/env python3
"""The UTF-8 modules against Python's codecs, which no one here wrote.

Loads UTF-8%GB2312.so and GB2312%UTF-8.so from the build's module directory
into this process (as a host framework would) and checks:

- every class of ill-formed UTF-8: where a call without policies stops, and
  how the bytes divide into illegal sequences, against Python's UTF-8
  decoder, which follows the same maximal-subpart rule;
- the shipped samples: UTF-8 to GB2312 equals text.encode('gb2312',
  errors='replace') and GB2312 to UTF-8 equals Python's decoder, except
  for the codes where the two differ on purpose: 0xA1A4 and 0xA1AA (U+00B7
  and U+2014 here, as in GB 18030; U+30FB and U+2015 in Python) and 0xD7FA
  to 0xD7FE (U+E810 to U+E814 here; not in Python's GB2312);
- every code of GB2312 decoded as Python decodes it, with those exceptions;
- U+FEFF, U+FFFE and U+FFFF: characters wherever they stand, but for a
  U+FEFF first in the text, which is the byte-order mark, as Python's
  utf-8-sig decoder reads them, into GB2312 and GB18030 (UTF-8%GB18030.so).

Usage: utf8_python_oracle_test.py MODULE_DIR SAMPLES_DIR
"""
import codecs
import ctypes
import glob
import os
import sys

GENERIC_STR_REPLACE_ILLEGAL = 0x0002
GENERIC_HEX_ILLEGAL = 0x0200
GENERIC_HEX_NON_ID = 0x1000
EILSEQ, EINVAL = 84, 22

# Ours and Python's differ here on purpose.
OURS_NOT_PYTHONS = {'\u00b7': b'\xa1\xa4', '\u2014': b'\xa1\xaa',
                    **{chr(0xE810 + i): bytes([0xD7, 0xFA + i]) for i in range(5)}}
PYTHONS_NOT_OURS = {'\u30fb', '\u2015'}
DIFFERENT_CODES = {b'\xa1\xa4', b'\xa1\xaa'} | {bytes([0xD7, 0xFA + i]) for i in range(5)}


class Module:
    def __init__(self, path):
        self.lib = ctypes.CDLL(path, use_errno=True)
        self.lib._icv_open_attr.restype = ctypes.c_void_p
        self.lib._icv_open_attr.argtypes = [ctypes.c_int, ctypes.c_void_p]
        self.lib._icv_iconv.restype = ctypes.c_size_t
        self.lib._icv_iconv.argtypes = [ctypes.c_void_p] + [ctypes.c_void_p] * 4
        self.lib._icv_close.argtypes = [ctypes.c_void_p]

    def convert(self, data, flags=0):
        """One call and a flush on a new handle: (result, errno, output, consumed)."""
        cd = self.lib._icv_open_attr(flags, None)
        assert cd not in (None, ctypes.c_void_p(-1).value)
        inbuf = ctypes.create_string_buffer(data, len(data))
        outbuf = ctypes.create_string_buffer(24 * len(data) + 64)
        ip = ctypes.c_void_p(ctypes.addressof(inbuf))
        il = ctypes.c_size_t(len(data))
        op = ctypes.c_void_p(ctypes.addressof(outbuf))
        ol = ctypes.c_size_t(len(outbuf))
        ctypes.set_errno(0)
        r = self.lib._icv_iconv(cd, ctypes.byref(ip), ctypes.byref(il), ctypes.byref(op),
                                ctypes.byref(ol))
        err = ctypes.get_errno()
        self.lib._icv_iconv(cd, None, None, ctypes.byref(op), ctypes.byref(ol))
        self.lib._icv_close(cd)
        failed = r == ctypes.c_size_t(-1).value
        return (-1 if failed else r), (err if failed else 0), \
            outbuf.raw[:len(outbuf) - ol.value], len(data) - il.value


# Every class of ill-formed UTF-8, each with valid text around it.
ILL_FORMED = {
    'lone continuation byte': b'\x80',
    'continuation bytes': b'\x80\xbf\x9f',
    'C0 lead (overlong two)': b'\xc0\xaf',
    'C1 lead (overlong two)': b'\xc1\xbf',
    'overlong three': b'\xe0\x80\xaf',
    'overlong three, largest': b'\xe0\x9f\xbf',
    'overlong four': b'\xf0\x80\x80\xaf',
    'overlong four, largest': b'\xf0\x8f\xbf\xbf',
    'high surrogate': b'\xed\xa0\x80',
    'low surrogate': b'\xed\xbf\xbf',
    'surrogate pair': b'\xed\xa0\xbd\xed\xb8\x80',
    'above U+10FFFF': b'\xf4\x90\x80\x80',
    'F5 lead': b'\xf5\x80\x80\x80',
    'F7 lead': b'\xf7\xbf\xbf\xbf',
    'five-byte form': b'\xf8\x88\x80\x80\x80',
    'six-byte form': b'\xfc\x84\x80\x80\x80\x80',
    'FE': b'\xfe',
    'FF': b'\xff',
    'two-byte lead alone': b'\xc3',
    'three-byte lead alone': b'\xe4',
    'three cut after two': b'\xe4\xb8',
    'four cut after two': b'\xf0\x9f',
    'four cut after three': b'\xf0\x9f\x98',
    'lead before a lead': b'\xe4\xe4\xb8',
    'lead then ill-formed second': b'\xe0\x80',
    'ED then a byte above 9F': b'\xed\xa0',
    'F4 then a byte above 8F': b'\xf4\x90',
    'leads in a row': b'\xc2\xe0\xf0\xf4',
    'cut ones in a row': b'\xe4\xb8\xe4\xb8\xf0\x9f\x98',
}
CONTEXTS = [(b'', b''), (b'A', b'B'), ('中'.encode(), '文'.encode()), (b'x', b'\xe4\xb8\xad'),
            (b'', b'\xc3\xa9'), (b'\xe6\x96\x87', b'\x80')]


def python_error_spans(data):
    """Python's decoded text (U+FFFD per illegal sequence) and the spans of
    its errors, each with Python's reason."""
    spans = []

    def note(exc):
        spans.append((exc.start, exc.end, exc.reason))
        return ('\ufffd', exc.end)
    codecs.register_error('note_spans', note)
    text = data.decode('utf-8', errors='note_spans')
    return text, spans


def python_held(data):
    """The last bytes when Python finds them a character cut by the end."""
    text, spans = python_error_spans(data)
    if spans and spans[-1][1] == len(data) and spans[-1][2] == 'unexpected end of data':
        return data[spans[-1][0]:]
    return b''


def check_ill_formed(forward):
    failures = []
    checked = 0
    for what, bad in ILL_FORMED.items():
        for before, after in CONTEXTS:
            for data in (before + bad + after, before + bad):
                text, spans = python_error_spans(data)
                held = python_held(data)
                if held:  # not an illegal sequence outside a one-shot call
                    spans.pop()
                    text = text[:-1]
                complete = len(data) - len(held)
                cut = (EINVAL, complete) if held else (0, len(data))
                where = f'{what}: {data.hex(" ")}'
                # Without a policy: the call stops at the first illegal
                # sequence, or waits at a character cut by the end.
                r, err, out, consumed = forward.convert(data)
                want = (EILSEQ, spans[0][0]) if spans else cut
                if (err, consumed) != want:
                    failures.append(f'{where}: stopped at {consumed} with errno {err}, '
                                    f'Python says {want}')
                # With the replacement policy: one '?' per illegal sequence.
                r, err, out, consumed = forward.convert(data, GENERIC_STR_REPLACE_ILLEGAL)
                expected = text.replace('\ufffd', '?').encode('gb2312', errors='replace')
                if (err, consumed) != cut or out != expected:
                    failures.append(f'{where}: replaced as {out!r} up to {consumed}, '
                                    f'Python {expected!r}')
                # With escapes: the bytes of each sequence, as Python reports them.
                r, err, out, consumed = forward.convert(data, GENERIC_HEX_ILLEGAL)
                pieces, last = [], 0
                for start, end, _ in spans:
                    pieces.append(data[last:start].decode().encode('gb2312', errors='replace'))
                    pieces.append(''.join(f'IL--{b:02X}' for b in data[start:end]).encode())
                    last = end
                pieces.append(data[last:complete].decode().encode('gb2312', errors='replace'))
                if (err, consumed) != cut or out != b''.join(pieces):
                    failures.append(f'{where}: escaped as {out!r}')
                checked += 1
    return checked, failures


def expected_gb2312(text):
    out = []
    for ch in text:
        if ch in OURS_NOT_PYTHONS:
            out.append(OURS_NOT_PYTHONS[ch])
        elif ch in PYTHONS_NOT_OURS:
            out.append(b'?')
        else:
            out.append(ch.encode('gb2312', errors='replace'))
    return b''.join(out)


def check_samples(forward, reverse, paths):
    failures = []
    figures = []
    for path in paths:
        with open(path, 'rb') as f:
            data = f.read()
        text = data.decode('utf-8-sig')
        name = os.path.basename(path)
        replaced, err, out, consumed = forward.convert(data)
        r = replaced
        python = text.encode('gb2312', errors='replace')
        differing = sum(1 for ch in text if ch in OURS_NOT_PYTHONS or ch in PYTHONS_NOT_OURS)
        if err or out != expected_gb2312(text):
            failures.append(f'{name}: UTF-8 to GB2312 differs from Python beyond the exceptions')
        unmappable = sum(1 for ch in text if ch != '?' and expected_gb2312(ch) == b'?')
        if r != unmappable:
            failures.append(f'{name}: {r} characters replaced, Python and the exceptions say {unmappable}')
        # And back: Python's decoder on the GB2312, with the same exceptions.
        r, err, back, consumed = reverse.convert(out)
        python_back = []
        i = 0
        while i < len(out):
            n = 2 if out[i] >= 0x80 else 1
            code = out[i:i + n]
            if code in DIFFERENT_CODES:
                python_back.append({v: k for k, v in OURS_NOT_PYTHONS.items()}[code])
            else:
                python_back.append(code.decode('gb2312'))
            i += n
        if err or back != ''.join(python_back).encode('utf-8'):
            failures.append(f'{name}: GB2312 to UTF-8 differs from Python beyond the exceptions')
        figures.append(f'{name}: {len(text)} characters, {len(data)} bytes of UTF-8, '
                       f'{len(out)} of GB2312; equal to Python but for {differing} characters '
                       f'at the documented codes; {python.count(b"?") - text.count("?")} '
                       f'replaced by Python, {replaced} by the module')
    return figures, failures


MARK, FFFE, FFFF = '\ufeff'.encode(), '\ufffe'.encode(), '\uffff'.encode()
MARKS = [MARK + b'A', MARK + MARK, MARK * 3, b'A' + MARK, FFFE + FFFF, FFFF + MARK,
         MARK + FFFE + b'x' + MARK, '中'.encode() + MARK + '文'.encode(), b'\xff' + MARK]


def check_marks(forward, gb18030):
    """U+FEFF, U+FFFE and U+FFFF as Python's utf-8-sig decoder reads them:
    written in GB18030, and replaced in GB2312, which has no form for them."""
    failures = []
    for data in MARKS:
        text = data.decode('utf-8-sig', errors='replace').replace('\ufffd', '?')
        unmappable = sum(1 for ch in text if ch in '\ufeff\ufffe\uffff')
        for module, expected, counted in (
                (forward, text.encode('gb2312', errors='replace'), unmappable),
                (gb18030, text.encode('gb18030'), 0)):
            r, err, out, consumed = module.convert(data, GENERIC_STR_REPLACE_ILLEGAL)
            if (err, out, r, consumed) != (0, expected, counted, len(data)):
                failures.append(f'{data.hex(" ")}: {out!r} counting {r}, Python {expected!r}')
    return failures


def check_every_code(reverse):
    failures = []
    same = 0
    for lead in range(0xA1, 0xF8):
        for trail in range(0xA1, 0xFF):
            code = bytes([lead, trail])
            try:
                python = code.decode('gb2312').encode('utf-8')
            except UnicodeDecodeError:
                python = None
            r, err, out, consumed = reverse.convert(code)
            if code in DIFFERENT_CODES:
                ours = {v: k for k, v in OURS_NOT_PYTHONS.items()}[code].encode('utf-8')
                if out != ours:
                    failures.append(f'{code.hex()}: {out!r}, expected {ours!r}')
            elif python is None:
                if err != EILSEQ:
                    failures.append(f'{code.hex()}: unassigned in Python, converted here to {out!r}')
            elif out != python:
                failures.append(f'{code.hex()}: {out!r}, Python {python!r}')
            else:
                same += 1
    return same, failures


def main():
    module_dir, samples = sys.argv[1], sys.argv[2]
    forward = Module(os.path.join(module_dir, 'UTF-8%GB2312.so'))
    reverse = Module(os.path.join(module_dir, 'GB2312%UTF-8.so'))
    gb18030 = Module(os.path.join(module_dir, 'UTF-8%GB18030.so'))
    checked, failures = check_ill_formed(forward)
    print(f'ill-formed UTF-8: {checked} inputs of {len(ILL_FORMED)} classes agree with Python'
          if not failures else 'ill-formed UTF-8: disagreements')
    paths = sorted(glob.glob(os.path.join(samples, '*.txt')))
    # The full verse the excerpt comes from, where installed (fortunes-zh).
    paths += [p for p in ('/usr/share/games/fortunes/tang300.u8',
                          '/usr/share/games/fortunes/song100.u8') if os.path.exists(p)]
    figures, more = check_samples(forward, reverse, paths)
    failures += more
    for line in figures:
        print(line)
    more = check_marks(forward, gb18030)
    failures += more
    print(f'U+FEFF, U+FFFE and U+FFFF: {len(MARKS)} texts agree with Python'
          if not more else 'U+FEFF, U+FFFE and U+FFFF: disagreements')
    same, more = check_every_code(reverse)
    failures += more
    print(f'GB2312 codes: {same} decoded as Python decodes them, 7 at the documented codes')
    for line in failures[:40]:
        print('FAIL', line)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
