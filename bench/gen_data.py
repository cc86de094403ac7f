#!/usr/bin/env python3
"""Deterministic data for the whole-process comparisons in bench/compare.

  gen_data.py predict DIR GENES SAMPLES SVS KERNEL
      DIR/matrix.txt     expression matrix (GENES rows, SAMPLES columns) for norrigan
      DIR/samples.libsvm the same samples in LIBSVM's text format (label 0)
      DIR/model.svm      a model of SVS support vectors (gaussian or dot) in norrigan's format
      DIR/model.libsvm   the same model in LIBSVM's format
  gen_data.py train DIR N DIM TEST
      DIR/train.examples dense-text example file with targets (N rows) for norrigan-train
      DIR/train.libsvm   the same rows for svm-train
      DIR/test-matrix.txt, DIR/test-labels.txt, DIR/test.libsvm   TEST held-out samples
"""
import random
import struct
import sys

GAMMA = 1.0 / 20000.0  # gaussian width for the prediction model: sigma^2 = 1/gamma


def fmt(v):
    return "%.6f" % v


def predict(out, genes, samples, svs, kernel):
    # Two groups of samples differ on a tenth of the genes; positive support vectors come from the
    # first group and negative ones from the second, so labels split about evenly and no decision
    # value sits near zero.
    rng = random.Random(7)
    centre = [rng.uniform(4.0, 12.0) for _ in range(genes)]
    shift = [0.5 if g % 10 == 0 else 0.0 for g in range(genes)]

    def draw(sign):
        return [float(fmt(c + sign * d + rng.gauss(0.0, 1.0))) for c, d in zip(centre, shift)]

    cols = [draw(1 if k % 2 == 0 else -1) for k in range(samples)]
    with open(f"{out}/matrix.txt", "w") as f:
        f.write("Probe\t" + "\t".join(f"S{k:04d}" for k in range(samples)) + "\n")
        for g in range(genes):
            f.write(f"G{g:05d}" + "".join("\t" + fmt(cols[k][g]) for k in range(samples)) + "\n")
    with open(f"{out}/samples.libsvm", "w") as f:
        for col in cols:
            f.write("0 " + " ".join(f"{g + 1}:{fmt(v)}" for g, v in enumerate(col)) + "\n")
    vectors = [draw(1 if i % 2 == 0 else -1) for i in range(svs)]
    ktype = 2 if kernel == "gaussian" else 0
    magnitude = 1.0 if ktype == 2 else 1.0 / (genes * 64.0)
    coefs = [magnitude * (1 if i % 2 == 0 else -1) for i in range(svs)]
    bias = 0.0
    if ktype == 0:  # put the boundary midway between the two groups
        diff = [sum(c * v[g] for c, v in zip(coefs, vectors)) for g in range(genes)]
        bias = -sum(c * d for c, d in zip(centre, diff))
    with open(f"{out}/model.svm", "wb") as f:
        f.write(b"# bench model\n")
        f.write(struct.pack("<BBi", 0, 0, ktype))
        if ktype == 2:
            f.write(struct.pack("<d", GAMMA ** -0.5))
        f.write(struct.pack("<iid", svs, genes, bias))
        for c, v in zip(coefs, vectors):
            f.write(struct.pack("<d", c))
            f.write(struct.pack(f"<{genes}d", *v))
    with open(f"{out}/model.libsvm", "w") as f:
        f.write("svm_type c_svc\n")
        f.write("kernel_type rbf\ngamma %.17g\n" % GAMMA if ktype == 2 else "kernel_type linear\n")
        f.write(f"nr_class 2\ntotal_sv {svs}\nrho %.17g\nlabel 1 -1\n" % -bias)
        f.write(f"nr_sv {svs - svs // 2} {svs // 2}\nSV\n")
        for c, v in zip(coefs, vectors):
            f.write("%.17g " % c + " ".join(f"{g + 1}:{x!r}" for g, x in enumerate(v)) + "\n")


def blobs(rng, n, dim):
    rows = []
    for i in range(n):
        label = 1 if rng.random() < 0.5 else -1
        shift = 0.35 * label
        rows.append(([rng.gauss(shift if k < dim // 4 else 0.0, 1.0) for k in range(dim)], label))
    return rows


def train(out, n, dim, test):
    rng = random.Random(11)
    rows = blobs(rng, n, dim)
    held = blobs(rng, test, dim)
    with open(f"{out}/train.examples", "w") as f:
        f.write(f"{n} {dim + 1}\n")
        for v, y in rows:
            f.write(" ".join(repr(x) for x in v) + f" {y}\n")
    with open(f"{out}/train.libsvm", "w") as f:
        for v, y in rows:
            f.write(f"{y} " + " ".join(f"{k + 1}:{x!r}" for k, x in enumerate(v)) + "\n")
    with open(f"{out}/test-matrix.txt", "w") as f:
        f.write("Feature\t" + "\t".join(f"T{i:05d}" for i in range(test)) + "\n")
        for k in range(dim):
            f.write(f"F{k:05d}" + "".join("\t%.17g" % v[k] for v, _ in held) + "\n")
    with open(f"{out}/test-labels.txt", "w") as f:
        for i, (_, y) in enumerate(held):
            f.write(f"T{i:05d}\t{y}\n")
    with open(f"{out}/test.libsvm", "w") as f:
        for v, y in held:
            f.write(f"{y} " + " ".join(f"{k + 1}:{x!r}" for k, x in enumerate(v)) + "\n")


if __name__ == "__main__":
    if sys.argv[1] == "predict":
        predict(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6])
    else:
        train(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))
