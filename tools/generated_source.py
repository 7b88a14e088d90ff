"""What the table generators share: writing their output, or checking that a
committed file is exactly what they make."""
import argparse
import sys


def parser(doc):
    p = argparse.ArgumentParser(description=doc.splitlines()[0])
    group = p.add_mutually_exclusive_group()
    group.add_argument('--output', help='write the source to this file')
    group.add_argument('--check', help='exit 1 unless this file is what the generator makes')
    return p


def emit(args, text, generator):
    if args.check:
        with open(args.check, encoding='ascii') as f:
            if f.read() != text:
                sys.exit(f'{args.check} is not what {generator} makes; regenerate it')
    elif args.output:
        with open(args.output, 'w', encoding='ascii') as f:
            f.write(text)
    else:
        sys.stdout.write(text)
