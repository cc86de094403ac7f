#!/usr/bin/python3
"""Deterministic study shaped like single-cell RNA-seq, in norrigan's and LIBSVM's formats.

  /usr/bin/python3 gen.py OUT_DIR [--quick] [--seed N]

Full size: 20 cell types, 4,000 cells, 20,000 genes (--quick: 6 types, 600 cells, 3,000 genes).
Counts are gamma-Poisson (a negative binomial): each gene has a mean drawn log-normally, each type
moves every mean a little and raises a few hundred marker genes of its own, each cell has its own
library size; about nine counts in ten are zero. Values are log1p(count). Classes run from 50 to
600 cells (50 to 150 with --quick). Cells are shuffled, then each class alternates between the
training and the test split in matrix order.

Writes into OUT_DIR:
  train-matrix.txt, test-matrix.txt  genes x cells, tab-delimited, header "Gene<TAB>cell...", for
                                     norrigan-train and norrigan (zeros written as 0)
  train-labels.txt, test-labels.txt  "cell<TAB>type" lines (type names T01, T02, ...)
  train.libsvm, test.libsvm          the same cells as sparse LIBSVM text, "k idx:val ..." with the
                                     type T0k as the integer k and only non-zero values
  summary.txt                        sizes, zero fraction, cells per type
The same text of every value goes to both formats, so both programs read the same numbers.
Needs numpy (Debian's python3-numpy: run with /usr/bin/python3).
"""
import argparse
import os
import sys

import numpy as np

DISPERSION_SHAPE = 2.0  # gamma shape r: variance = mean + mean^2 / r


def class_sizes(types, cells, smallest, largest):
    """Sizes from smallest to largest, growing by a power curve whose exponent makes them sum to
    cells; rounding is absorbed by the middle classes."""
    lo, hi = 0.1, 20.0
    for _ in range(100):
        p = (lo + hi) / 2
        total = sum(smallest + (largest - smallest) * (i / (types - 1)) ** p for i in range(types))
        lo, hi = (p, hi) if total > cells else (lo, p)
    sizes = [round(smallest + (largest - smallest) * (i / (types - 1)) ** p) for i in range(types)]
    i = types // 2
    while sum(sizes) != cells:
        sizes[i] += 1 if sum(sizes) < cells else -1
        i = 1 + i % (types - 2)
    return sizes


def type_means(rng, types, genes, markers):
    """Per type a mean per gene: a shared log-normal base, moved by each type, with markers."""
    base = np.exp(rng.normal(-3.1, 1.4, genes))
    means = np.empty((types, genes))
    for k in range(types):
        m = base * np.exp(rng.normal(0.0, 0.3, genes))
        chosen = rng.choice(genes, markers, replace=False)
        m[chosen] = np.maximum(m[chosen], 0.3) * np.exp(rng.normal(1.8, 0.5, markers))
        means[k] = m
    return means


def value_texts(largest):
    """The text of log1p(count) for every count up to largest, the same for both formats."""
    return np.array(["0"] + ["%.6g" % np.log1p(c) for c in range(1, largest + 1)])


def generate(args):
    quick = args.quick
    types, cells, genes = (6, 600, 3000) if quick else (20, 4000, 20000)
    markers = 100 if quick else 300
    sizes = class_sizes(types, cells, 50, 150 if quick else 600)
    rng = np.random.default_rng(args.seed)
    means = type_means(rng, types, genes, markers)

    counts = np.empty((cells, genes), dtype=np.int32)
    labels = np.empty(cells, dtype=np.int32)
    row = 0
    for k, n in enumerate(sizes):
        library = np.exp(rng.normal(0.0, 0.35, n))[:, None]
        lam = rng.gamma(DISPERSION_SHAPE, means[k][None, :] * library / DISPERSION_SHAPE)
        counts[row:row + n] = rng.poisson(lam)
        labels[row:row + n] = k
        row += n
    order = rng.permutation(cells)
    counts, labels = counts[order], labels[order]
    names = np.array([f"C{i + 1:05d}" for i in range(cells)])

    seen = np.zeros(types, dtype=np.int64)
    train = np.zeros(cells, dtype=bool)
    for i, k in enumerate(labels):
        train[i] = seen[k] % 2 == 0
        seen[k] += 1

    texts = value_texts(int(counts.max()))
    type_names = [f"T{k + 1:02d}" for k in range(types)]
    os.makedirs(args.out, exist_ok=True)
    for part, keep in (("train", train), ("test", ~train)):
        write_part(args.out, part, counts[keep], labels[keep], names[keep], texts, type_names)

    zeros = 1.0 - np.count_nonzero(counts) / counts.size
    with open(os.path.join(args.out, "summary.txt"), "w") as f:
        f.write(f"types {types}\ncells {cells}\ngenes {genes}\nmarkers_per_type {markers}\n")
        f.write(f"train_cells {int(train.sum())}\ntest_cells {int((~train).sum())}\n")
        f.write(f"zero_fraction {zeros:.4f}\nlargest_count {int(counts.max())}\n")
        f.write("cells_per_type " + " ".join(map(str, sizes)) + "\n")


def write_part(out, part, counts, labels, names, texts, type_names):
    cells, genes = counts.shape
    with open(os.path.join(out, f"{part}-matrix.txt"), "w") as f:
        f.write("Gene\t" + "\t".join(names) + "\n")
        by_gene = np.ascontiguousarray(counts.T)
        for g in range(genes):
            f.write(f"G{g + 1:05d}\t" + "\t".join(texts[by_gene[g]].tolist()) + "\n")
    with open(os.path.join(out, f"{part}-labels.txt"), "w") as f:
        f.writelines(f"{n}\t{type_names[k]}\n" for n, k in zip(names, labels))
    with open(os.path.join(out, f"{part}.libsvm"), "w") as f:
        for i in range(cells):
            nz = np.flatnonzero(counts[i])
            pairs = " ".join(f"{g + 1}:{t}" for g, t in zip(nz.tolist(), texts[counts[i, nz]].tolist()))
            f.write(f"{labels[i] + 1} {pairs}\n")


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--quick", action="store_true", help="6 types, 600 cells, 3,000 genes")
    parser.add_argument("--seed", type=int, default=20261218)
    generate(parser.parse_args())
    sys.exit(0)
