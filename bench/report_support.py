"""What the tables of benchmark runs share: the ns per character of each
benchmark of a JSON run and the line that says where and how it ran."""
import json


def read_run(path):
    """The run's (name parts) -> ns per character: the best of the
    repetitions, which a shared host disturbs least, or the median where
    only aggregates were kept; and the line that opens the table."""
    with open(path) as f:
        run = json.load(f)
    ns = {}
    iterations = [b for b in run['benchmarks'] if b.get('run_type') == 'iteration']
    kind = 'best' if iterations else 'medians'
    for b in iterations or run['benchmarks']:
        if not iterations and b.get('aggregate_name') != 'median':
            continue
        if 'items_per_second' not in b:
            continue
        key = tuple(b['run_name'].split('/'))
        ns[key] = min(ns.get(key, float('inf')), 1e9 / b['items_per_second'])
    ctx = run['context']
    machine = (f"Machine: {ctx.get('num_cpus')} CPUs at {ctx.get('mhz_per_cpu')} MHz, "
               f"run {ctx.get('date')}; {kind} of {run['benchmarks'][0].get('repetitions', '?')} "
               "interleaved repetitions.\n")
    return ns, machine
