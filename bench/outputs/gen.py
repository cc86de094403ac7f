# The data of run.sh: three- and four-class matrices with their labels and test matrices, a
# regression set and a dense-text example file, the same for every run (a fixed seed).
#   python3 gen.py OUTDIR
import random, sys, os
out = sys.argv[1]; os.makedirs(out, exist_ok=True)
r = random.Random(7)
def matrix(path, genes, samples, classes, shift=1.5, miss=False):
    cls = {s: classes[i % len(classes)] for i, s in enumerate(samples)}
    with open(path, "w") as f:
        f.write("Probe\t" + "\t".join(samples) + "\n")
        for g in range(genes):
            row = []
            for s in samples:
                k = classes.index(cls[s])
                v = r.gauss(7 + (shift * ((g + k) % 3 - 1) if g < 12 else 0), 1)
                row.append("%.4f" % v)
            f.write("g%d\t" % g + "\t".join(row) + "\n")
    return cls
for k, n in ((3, 45), (4, 48)):
    cl = ["c%d" % i for i in range(k)]
    s = ["s%02d" % i for i in range(n)]
    cls = matrix(f"{out}/m{k}.txt", 40, s, cl)
    with open(f"{out}/l{k}.txt", "w") as f:
        for x in s: f.write(f"{x}\t{cls[x]}\n")
    t = ["t%02d" % i for i in range(20)]
    matrix(f"{out}/t{k}.txt", 40, t, cl)
s = ["r%02d" % i for i in range(30)]
cls = matrix(f"{out}/mr.txt", 20, s, ["a"])
with open(f"{out}/lr.txt", "w") as f:
    for i, x in enumerate(s): f.write(f"{x}\t{i * 0.37 - 3:.3f}\n")
with open(f"{out}/dense.txt", "w") as f:
    f.write("30 5\n")
    for i in range(30):
        y = 1 if i % 2 else -1
        f.write(" ".join("%.3f" % (r.gauss(y * 0.8, 1)) for _ in range(5)) + f" {y}\n")
