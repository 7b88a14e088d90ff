#!/usr/bin/env python3
"""The benchmark's reading of the reference kernels' scripts: each of
their three programs' sections, the reference a module figure is set
beside, and the kernel report's cycles from a run's own clock."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'bench'))
import kernel_cycles_report  # noqa: E402
import reference_report  # noqa: E402

# As the scripts print them (the forward and reverse programs of GB2312,
# then the other program's modes), cut to a few rows each.
FORWARD = '''clock 4.27 GHz (dependent adds, before)

== /tmp/x/verse.ucs4: 39645 chars, best of 21 (median in brackets), clock 4.29 GHz after
  kernel          ns/char    (med)   x glibc  x module   cyc/char  check
  glibc             8.089    8.426      1.00      0.06      34.72  
  module            0.500    0.519     16.17      1.00       2.15  75174 bytes, 106 non-identical
  gascii            0.275    0.285     29.40      1.82       1.18  = module (75174 bytes), 106 '?'
  asmV-256          0.222    0.231     36.39      2.25       0.95  = module (75174 bytes), 106 '?'
'''
REVERSE = '''clock 4.37 GHz (dependent adds, before)

== /tmp/tmp.1Q/mixed.gb: 1671588 bytes, 1292995 chars, best of 21 (median in brackets), clock 4.46 GHz after
  kernel          ns/char    (med)  ns/byte   x glibc  x module   cyc/char  check
  glibc             0.100    1.169    0.869      1.00      0.28       5.02  5171980 bytes, = module
  module            0.310    0.370    0.240      3.63      1.00       1.38  5171980 bytes
  zp-8w             0.213    0.240    0.165      5.27      1.45       0.95  = module (5171980 bytes)
  za-pf-8w          0.267    0.291    0.206      4.22      1.16       1.19  = module (5171980 bytes)
'''
OTHER = '''clock 4.46 GHz (dependent adds, before)

== g2u /tmp/t/verse.gb: 75068 bytes, 39539 chars, best of 21 (median), clock 4.47 GHz after
  kernel        ns/char    (med)   x glibc  x module  cyc/char  check
  glibc           2.922    2.933      1.00      0.25     13.07  = module
  module          0.721    0.728      4.05      1.00      3.23  110597 bytes out
  za-8w           0.357    0.362      8.19      2.02      1.60  = module
  za-4w-asc       0.349    0.351      8.37      2.07      1.56  = module
  B:pass1         0.126    0.127     23.21      5.73      0.56  DIFFERS (len 1 vs 110597, first at 0)
clock 4.46 GHz (dependent adds, before)

== u2g /tmp/t/mixed.u8: 2050179 bytes, 1292993 chars, best of 21 (median), clock 4.43 GHz after
  kernel        ns/char    (med)   x glibc  x module  cyc/char  check
  glibc           2.761    2.789      1.00      0.28     12.24  = module
  module          0.778    0.801      3.55      1.00      3.45  1671586 bytes out
  v-gather        0.300    0.630      4.43      1.25      2.76  DIFFERS (len 5 vs 1671586, first at 0)
  2p-16w          0.382    0.389      7.23      2.04      1.69  = module
clock 4.44 GHz (dependent adds, before)

== g18 /tmp/t/g18.ucs4: 4000000 bytes, 1000000 chars, best of 21 (median), clock 4.48 GHz after
  kernel        ns/char    (med)   x glibc  x module  cyc/char  check
  glibc           3.960    4.019      1.00      0.83     17.74  = module
  module          3.291    3.334      1.20      1.00     14.74  2498516 bytes out
  v-scalarlk      0.386    0.397     10.26      8.53      1.73  = module
'''


class Sections(unittest.TestCase):
    def test_each_programs_sections(self):
        cases = [  # output, direction, text, chars, clock, reference, its ns, its cycles
            (FORWARD, 'UCS-4LE → GB2312', 'verse', 39645, 4.29, 'asmV-256', 0.222, 0.95),
            (REVERSE, 'GB2312 → UCS-4LE', 'mixed', 1292995, 4.46, 'zp-8w', 0.213, 0.95),
        ]
        for out, direction, text, chars, clock, ref, ns, cycles in cases:
            with self.subTest(direction=direction):
                [s] = reference_report.parse(out)
                self.assertEqual((s['direction'], s['text'], s['chars'], s['clock']),
                                 (direction, text, chars, clock))
                glibc, module, best, differs = reference_report.summary(s)
                self.assertEqual((best['kernel'], best['ns'], best['cycles']), (ref, ns, cycles))
                self.assertEqual(differs, [])
                self.assertEqual(module['kernel'], 'module')
                self.assertEqual(glibc['kernel'], 'glibc')

    def test_reverse_columns_past_ns_per_byte(self):
        [s] = reference_report.parse(REVERSE)
        module = reference_report.summary(s)[1]
        self.assertEqual((module['ns'], module['median'], module['cycles']), (0.310, 0.370, 1.38))

    def test_modes_of_the_other_program(self):
        sections = reference_report.parse(OTHER)
        self.assertEqual([(s['direction'], s['text']) for s in sections],
                         [('GB2312 → UTF-8', 'verse'), ('UTF-8 → GB2312', 'mixed'),
                          ('UCS-4LE → GB18030', 'g18')])
        best = [reference_report.summary(s)[2]['kernel'] for s in sections]
        # Faster kernels that time a part alone, or whose output differs,
        # are no reference.
        self.assertEqual(best, ['za-4w-asc', '2p-16w', 'v-scalarlk'])
        self.assertEqual(reference_report.summary(sections[1])[3], ['v-gather'])

    def test_the_peers_are_never_the_reference(self):
        # The reverse program's glibc row says "= module" and is the fastest.
        [s] = reference_report.parse(REVERSE)
        self.assertNotIn(reference_report.summary(s)[2]['kernel'], ('glibc', 'module'))

    def test_output_cut_short_or_broken(self):
        cut = FORWARD[:FORWARD.index('  asmV-256')] + '  asmV-256          0.2'
        [s] = reference_report.parse(cut)
        self.assertEqual([r['kernel'] for r in s['rows']], ['glibc', 'module', 'gascii'])
        self.assertEqual(reference_report.parse('gcc: error\n  kernel ns/char\n'), [])
        broken = FORWARD.replace('0.275    0.285', 'nan?    0.285')
        [s] = reference_report.parse(broken)
        self.assertEqual(reference_report.summary(s)[2]['kernel'], 'asmV-256')


class Report(unittest.TestCase):
    def test_rows_by_direction_then_text_then_modules(self):
        runs = [('avx512 (chosen)', reference_report.parse(OTHER + FORWARD)),
                ('avx2 (forced)', reference_report.parse(FORWARD))]
        rows, notes = reference_report.report(runs)
        cells = [[c.strip() for c in r.strip('|').split('|')] for r in rows]
        self.assertEqual([c[:3] for c in cells],
                         [['UCS-4LE → GB2312', 'verse', 'avx512 (chosen)'],
                          ['UCS-4LE → GB2312', 'verse', 'avx2 (forced)'],
                          ['GB2312 → UTF-8', 'verse', 'avx512 (chosen)'],
                          ['UTF-8 → GB2312', 'mixed', 'avx512 (chosen)'],
                          ['UCS-4LE → GB18030', 'g18', 'avx512 (chosen)']])
        # module ÷ reference, and the module against iconv(3).
        self.assertEqual(cells[0][5:7], ['0.222 (asmV-256)', f'{0.500 / 0.222:.2f}'])
        self.assertEqual(cells[0][9], f'{8.089 / 0.500:.2f}')
        self.assertEqual(notes, ["avx512 (chosen), UTF-8 → GB2312, mixed: the output of v-gather "
                                 "differs from the module's"])

    def test_no_reference_equal_to_the_module(self):
        differing = FORWARD.replace('= module (75174', 'DIFFERS (len 1 vs 75174, first at 0) (x')
        rows, notes = reference_report.report([('m', reference_report.parse(differing))])
        self.assertIn("none equals the module's output", rows[0])
        self.assertIn(' – ', rows[0])
        self.assertEqual(len(notes), 1)


class KernelCycles(unittest.TestCase):
    def test_cycles_from_the_runs_clock_and_the_reference_text(self):
        refs = {('UCS-4LE → GB18030', 'g18'): {'kernel': 'v-scalarlk', 'ns': 0.4, 'cycles': 1.7}}
        ns = {('clock', 'dependent-adds'): 0.25, ('iconv', 'four-byte', 'whole'): 2.0,
              ('kernel-avx2', 'four-byte', 'whole'): 1.2,
              ('kernel-avx512', 'four-byte', 'whole'): 1.0,
              ('kernel-avx512', 'four-byte', 'pieces'): 9.0}
        rows = kernel_cycles_report.table([('UCS-4LE → GB18030', ns)], refs)
        head = [c.strip() for c in rows[0].strip('|').split('|')]
        self.assertEqual(head, ['direction', 'text', 'GHz', 'iconv(3)', 'avx512', 'avx2',
                                'reference (kernel)', 'avx512 ÷ reference', 'avx2 ÷ reference'])
        [row] = rows[2:]
        self.assertEqual([c.strip() for c in row.strip('|').split('|')],
                         ['UCS-4LE → GB18030', 'four-byte', '4.00', '8.00 (2.000)',
                          '4.00 (1.000)', '4.80 (1.200)', '1.70 (0.400, v-scalarlk)', '2.50',
                          '3.00'])

    def test_no_clock_no_cycles(self):
        rows = kernel_cycles_report.table(
            [('GB2312 → UTF-8', {('kernel-scalar', 'verse', 'whole'): 1.5})], {})
        self.assertEqual([c.strip() for c in rows[2].strip('|').split('|')],
                         ['GB2312 → UTF-8', 'verse', '–', '', '– (1.500)', ''])


if __name__ == '__main__':
    unittest.main()
