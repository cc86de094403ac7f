"""Scores norrigan's labels and probabilities on a test split against scikit-learn's SVC and
LIBSVM's svm-train -b 1 trained on the same split with the same kernel and C.
  python3 classes.py MATRIX TRAIN_LABELS TEST_LABELS NORRIGAN_RESULT KERNEL C [GAMMA]
KERNEL is linear (norrigan's dot) or rbf (norrigan's gaussian, gamma = 1 / std-dev^2).
NORRIGAN_RESULT holds sample, label, then one probability per class in the model's class order,
which is the order of the classes' first lines in TRAIN_LABELS."""
import math
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
from sklearn.svm import SVC


def read_matrix(path):
    with open(path) as f:
        samples = f.readline().rstrip("\n").split("\t")[1:]
        rows = [line.rstrip("\n").split("\t")[1:] for line in f]
    return samples, np.array(rows, dtype=float).T


def read_labels(path):
    with open(path) as f:
        return [tuple(line.rstrip("\n").split("\t")) for line in f if line.strip()]


def scores(truth, predicted, probabilities, classes):
    index = {c: k for k, c in enumerate(classes)}
    right = sum(t == p for t, p in zip(truth, predicted))
    loss = -sum(math.log(max(probabilities[i][index[t]], 1e-15)) for i, t in enumerate(truth))
    worst_sum = max(abs(sum(p) - 1) for p in probabilities)
    in_range = all(0 <= v <= 1 for p in probabilities for v in p)
    return right, loss / len(truth), worst_sum, in_range


def write_libsvm(path, x, y):
    with open(path, "w") as f:
        for row, label in zip(x, y):
            f.write(str(label) + " " + " ".join(f"{k + 1}:{v!r}" for k, v in enumerate(row)) + "\n")


def libsvm(x_train, y_train, x_test, kernel, c, gamma):
    with tempfile.TemporaryDirectory() as d:
        train, test, model, out = (os.path.join(d, n) for n in ("train", "test", "model", "out"))
        write_libsvm(train, x_train, y_train)
        write_libsvm(test, x_test, [0] * len(x_test))
        options = ["-t", "0"] if kernel == "linear" else ["-t", "2", "-g", repr(gamma)]
        start = time.time()
        subprocess.run(["svm-train", "-q", "-b", "1", "-c", repr(c)] + options + [train, model],
                       check=True)
        subprocess.run(["svm-predict", "-b", "1", test, model, out], check=True,
                       stdout=subprocess.DEVNULL)
        seconds = time.time() - start
        with open(out) as f:
            order = [int(v) for v in f.readline().split()[1:]]
            lines = [line.split() for line in f]
    predicted = [int(line[0]) for line in lines]
    probabilities = [[0.0] * len(order) for _ in lines]
    for i, line in enumerate(lines):
        for k, label in enumerate(order):
            probabilities[i][label] = float(line[1 + k])
    return predicted, probabilities, seconds


def main():
    matrix, train_path, test_path, result_path, kernel, c = sys.argv[1:7]
    c = float(c)
    gamma = float(sys.argv[7]) if len(sys.argv) > 7 else "scale"
    samples, x = read_matrix(matrix)
    column = {s: k for k, s in enumerate(samples)}
    train, test = read_labels(train_path), read_labels(test_path)
    classes = list(dict.fromkeys(label for _, label in train))
    index = {cl: k for k, cl in enumerate(classes)}
    x_train = x[[column[s] for s, _ in train]]
    y_train = [index[label] for _, label in train]
    x_test = x[[column[s] for s, _ in test]]
    truth = [label for _, label in test]

    with open(result_path) as f:
        result = {line.split("\t")[0]: line.rstrip("\n").split("\t")[1:] for line in f}
    ours = [result[s] for s, _ in test]
    report = {"norrigan": ([r[0] for r in ours], [[float(v) for v in r[1:]] for r in ours])}

    start = time.time()
    svc = SVC(kernel=kernel, C=c, gamma=gamma, probability=True, random_state=0)
    svc.fit(x_train, y_train)
    predicted = [classes[k] for k in svc.predict(x_test)]
    probabilities = svc.predict_proba(x_test).tolist()
    sk_seconds = time.time() - start
    report["scikit-learn SVC"] = (predicted, probabilities)

    predicted, probabilities, lib_seconds = libsvm(x_train, y_train, x_test, kernel, c, gamma)
    report["LIBSVM -b 1"] = ([classes[k] for k in predicted], probabilities)

    print(f"split: {len(train)} train, {len(test)} test; classes {', '.join(classes)}")
    for name, (predicted, probabilities) in report.items():
        right, loss, worst_sum, in_range = scores(truth, predicted, probabilities, classes)
        print(f"{name}: {right}/{len(test)} right ({100 * right / len(test):.1f} %), log-loss "
              f"{loss:.4f}, largest |sum - 1| {worst_sum:.1e}, all in [0, 1]: {in_range}")
    print(f"times: scikit-learn fit + predict {sk_seconds:.2f} s, LIBSVM train + predict "
          f"{lib_seconds:.2f} s (text files included)")


main()
