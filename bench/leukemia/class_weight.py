"""Balanced accuracy on a test split of norrigan's runs with and without --class-weight balanced
(listed by class_weight.sh) beside scikit-learn's SVC with class_weight=None and 'balanced',
trained on the same split with the same kernel, width and C.
  python3 class_weight.py MATRIX TRAIN_LABELS TEST_LABELS RUNS STD_DEV
RUNS has a line "kernel<TAB>C<TAB>none|balanced<TAB>result file" per norrigan run (or "failed: "
and the cause instead of the file); kernel is dot (scikit-learn's linear) or gaussian (rbf,
gamma = 1 / STD_DEV^2)."""
import sys

import numpy as np
from sklearn.metrics import balanced_accuracy_score
from sklearn.svm import SVC
from sklearn.utils.class_weight import compute_class_weight


def read_matrix(path):
    with open(path) as f:
        samples = f.readline().rstrip("\n").split("\t")[1:]
        rows = [line.rstrip("\n").split("\t")[1:] for line in f]
    return samples, np.array(rows, dtype=float).T


def read_pairs(path):
    with open(path) as f:
        return [tuple(line.rstrip("\n").split("\t")) for line in f if line.strip()]


def recalls(truth, predicted, classes):
    return " ".join(
        f"{sum(t == p == c for t, p in zip(truth, predicted))}/{truth.count(c)}" for c in classes)


def main():
    matrix, train_path, test_path, runs_path, width = sys.argv[1:6]
    gamma = 1 / float(width) ** 2
    samples, x = read_matrix(matrix)
    column = {s: k for k, s in enumerate(samples)}
    train, test = read_pairs(train_path), read_pairs(test_path)
    classes = list(dict.fromkeys(label for _, label in train))
    x_train = x[[column[s] for s, _ in train]]
    y_train = [label for _, label in train]
    x_test = x[[column[s] for s, _ in test]]
    truth = [label for _, label in test]
    weights = compute_class_weight("balanced", classes=np.array(classes), y=np.array(y_train))
    print(f"split: {len(train)} train, {len(test)} test; classes {', '.join(classes)} "
          f"(train {', '.join(str(y_train.count(c)) for c in classes)}; test "
          f"{', '.join(str(truth.count(c)) for c in classes)}); balanced weights "
          f"{', '.join(f'{w:.4g}' for w in weights)}; gaussian std-dev {float(width):.6g}")
    print(f"{'kernel':<9}{'C':>8}  {'weights':<9}{'norrigan':>9}  {'scikit-learn':>12}  "
          f"{'same labels':>11}   recall per class (norrigan | scikit-learn)")
    for kernel, c, weighting, result in read_pairs(runs_path):
        if result.startswith("failed"):
            ours, ours_text, ours_recalls = None, "failed", result
        else:
            labelled = dict(read_pairs(result))
            ours = [labelled[s] for s, _ in test]
            ours_text = f"{balanced_accuracy_score(truth, ours):.4f}"
            ours_recalls = recalls(truth, ours, classes)
        svc = SVC(kernel="linear" if kernel == "dot" else "rbf", C=float(c), gamma=gamma,
                  class_weight="balanced" if weighting == "balanced" else None)
        theirs = list(svc.fit(x_train, y_train).predict(x_test))
        same = f"{sum(a == b for a, b in zip(ours, theirs))}/{len(test)}" if ours else "-"
        print(f"{kernel:<9}{c:>8}  {weighting:<9}{ours_text:>9}  "
              f"{balanced_accuracy_score(truth, theirs):>12.4f}  {same:>11}   {ours_recalls} | "
              f"{recalls(truth, theirs, classes)}")


main()
