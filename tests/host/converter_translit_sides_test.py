#!/usr/bin/env python3
"""Transliteration between the two sides of the family, through the
converter and modules that load the library just built: simplified text
into Big5 becomes traditional, traditional text into GB2312 simplified.

The Big5 pairings run once the table of encodings has BIG5: from then on a
pairing these checks need and the build lacks is a failure, not a skip.
Before that they are reported as not run, and the GB2312 side still runs.
"""
import argparse
import os
import subprocess
import sys
import unittest

ARGS = argparse.Namespace()

# (source, target, text in, text out): the texts as Unicode, each written in
# its encoding by Python's codecs. Simplified characters Big5 lacks take
# OpenCC's first candidate Big5 holds (发 發, not 髮), or its Taiwan form
# where Big5 holds none (为 爲 to 為, 启 啓 to 啟); a character with a Big5
# form stays, though it is the simplified one (台, and 洁 栖, which Big5 has
# beside 潔 棲); the pinyin letters GB2312 has become base letters in Big5.
CASES = [
    ('GB2312', 'BIG5', '这是中国', '這是中國'),
    ('GB2312', 'BIG5', '兰叶春葳蕤，桂华秋皎洁。', '蘭葉春葳蕤，桂華秋皎洁。'),
    ('GB2312', 'BIG5', '谁知林栖者，闻风坐相悦。', '誰知林栖者，聞風坐相悅。'),
    ('GB2312', 'BIG5', '台湾发展为开启', '台灣發展為開啟'),
    ('UCS-4LE', 'BIG5', '朱镕基 pīnyīn', '朱鎔基 pinyin'),
    # HKSCS holds 国 and 发 (98C7, 8959) and writes them as they are; 这
    # it lacks.
    ('UCS-4LE', 'BIG5-HKSCS', '这是中国，发展', '這是中国，发展'),
    ('UCS-4LE', 'BIG5-HKSCS', '朱镕基说这', '朱鎔基說這'),
    ('BIG5', 'GB2312', '這是中國', '这是中国'),
    ('BIG5', 'GB2312', '蘭葉春葳蕤，桂華秋皎潔。', '兰叶春葳蕤，桂华秋皎洁。'),
    ('UCS-4LE', 'GB2312', '這是中國', '这是中国'),
]

CODECS = {'GB2312': 'gb2312', 'BIG5': 'cp950', 'BIG5-HKSCS': 'big5hkscs', 'UCS-4LE': 'utf-32-le'}


def converter(source, target, data):
    return subprocess.run([ARGS.converter, '--module-dir', ARGS.module_dir, '-f', source,
                           '-t', target + '//TRANSLIT'], input=data, capture_output=True,
                          timeout=60)


class BothSides(unittest.TestCase):
    def test_each_side_into_the_other(self):
        big5_built = 'BIG5' in ARGS.encodings and 'BIG5-HKSCS' in ARGS.encodings
        ran = 0
        for source, target, text, expected in CASES:
            with self.subTest(source=source, target=target, text=text):
                needs_big5 = 'BIG5' in (source + target)
                if needs_big5 and not big5_built:
                    continue
                module = os.path.join(ARGS.module_dir, f'{source}%{target}.so')
                self.assertTrue(os.path.exists(module), f'{module} is not built')
                p = converter(source, target, text.encode(CODECS[source]))
                self.assertEqual(p.returncode, 0, p.stderr.decode(errors='replace'))
                self.assertEqual(p.stdout.decode(CODECS[target]), expected)
                ran += 1
        if not big5_built:
            print(f'BIG5 and BIG5-HKSCS are not in the table of encodings: '
                  f'{len(CASES) - ran} of {len(CASES)} conversions not run')
        self.assertGreater(ran, 0)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument('--converter', required=True)
    p.add_argument('--module-dir', required=True, help='modules that load the library under test')
    p.add_argument('--encodings', required=True, help="the table of encodings' names, ',' between")
    args, rest = p.parse_known_args()
    vars(ARGS).update(vars(args))
    ARGS.encodings = args.encodings.split(',')
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == '__main__':
    main()
