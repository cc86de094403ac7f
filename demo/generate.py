#!/usr/bin/env python3
"""Generates the demo expression matrices (deterministic): 30 genes, 4 of them AFFX- control rows,
6 marker genes that are higher in tumour samples and 3 that are lower. train-matrix.txt and
train-labels.txt train the demo model; matrix.txt holds 12 new samples to label."""
import random

rng = random.Random(20261215)
genes = []
for g in range(30):
    if g in (0, 11, 22, 29):
        genes.append(f"AFFX-CTRL{g:02d}_at")
    else:
        genes.append(f"GENE{g:02d}_at")
up = {2, 5, 8, 13, 17, 24}
down = {4, 19, 27}
base = [rng.uniform(5.0, 11.0) for _ in genes]


def sample(tumour):
    values = []
    for g, name in enumerate(genes):
        v = base[g] + rng.gauss(0.0, 0.6)
        if tumour and g in up:
            v += 1.6
        if tumour and g in down:
            v -= 1.4
        values.append(v)
    return values


def write(path, names, columns):
    with open(path, "w") as f:
        f.write("Probe set\t" + "\t".join(names) + "\n")
        for g, gene in enumerate(genes):
            f.write(gene + "".join(f"\t{col[g]:.4f}" for col in columns) + "\n")


train = [(f"train_T{i:02d}", True) for i in range(1, 9)] + [(f"train_N{i:02d}", False) for i in range(1, 9)]
rng.shuffle(train)
columns = [sample(t) for _, t in train]
write("train-matrix.txt", [n for n, _ in train], columns)
with open("train-labels.txt", "w") as f:
    for name, tumour in train:
        f.write(f"{name}\t{1 if tumour else -1}\n")

new = [(f"T{i:02d}", True) for i in range(1, 7)] + [(f"N{i:02d}", False) for i in range(1, 7)]
rng.shuffle(new)
write("matrix.txt", [n for n, _ in new], [sample(t) for _, t in new])
