#!/usr/bin/env bash
# Checks norrigan's evaluation figures against scikit-learn's on Debian's leukemia studies, and
# whether the kernel-scaled C range gives the dot kernel a grid worth running.
#
#   bench/results/measure.sh BUILD_DIR WORK_DIR
#
# WORK_DIR must hold what bench/leukemia/export.R writes (golub.tsv, all.tsv and their labels).
# Needs Debian's python3 with scikit-learn (python3-sklearn; PYTHON names another). For each study it prints:
#   - the cross-validation's AUC, log-loss and Brier score as norrigan-train reports them (JSON)
#     and as scikit-learn computes them from the --predictions file, with their difference;
#   - the dot kernel's default setting (C = 1) against the grid's best, both cross-validated;
#   - norrigan --truth on a held-out half against scikit-learn on the result file.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$2
train=$build/norrigan-train
label=$build/norrigan
out=$work/results
python=${PYTHON:-/usr/bin/python3}
mkdir -p "$out"

# BCR/ABL against NEG: the two large molecular classes of the ALL study, the hardest two-class
# question the studies hold (so the AUC is not simply 1).
awk -F'\t' '$2 == "BCR/ABL" || $2 == "NEG"' "$work/all_subtype_labels.tsv" > "$out/bcr_neg_labels.tsv"
# The B-cell subtypes with at least 10 samples, for a many-class log-loss.
awk -F'\t' 'NR == FNR { n[$2]++; next } $2 != "" && n[$2] >= 10' \
  "$work/all_subtype_labels.tsv" "$work/all_subtype_labels.tsv" > "$out/subtype_labels.tsv"

compare_cv() { # NAME MATRIX LABELS KERNEL-FLAGS...
  local name=$1 matrix=$2 labels=$3
  shift 3
  "$train" "$@" --cv 5 --probability --threads 2 --predictions "$out/$name.predictions.tsv" \
    --report "$out/$name.json" --plot "$out/$name.cv.svg" "$matrix" "$labels" > "$out/$name.cv.txt"
  "$python" - "$out/$name.predictions.tsv" "$out/$name.json" "$name" <<'PY'
import csv, json, sys
from sklearn.metrics import brier_score_loss, log_loss, roc_auc_score
rows = list(csv.DictReader(open(sys.argv[1]), delimiter='\t'))
report = json.load(open(sys.argv[2]))['cross_validation']
classes = [c['name'] for c in report['classes']]
truth = [r['class'] for r in rows]
# scikit-learn takes probability columns in the sorted order of the labels.
probabilities = [[float(r[c]) for c in sorted(classes)] for r in rows]
ours = {k: report.get(k) for k in ('auc', 'log_loss', 'brier_score')}
theirs = {'log_loss': log_loss(truth, probabilities, labels=sorted(classes))}
if len(classes) == 2:
    positive = [1 if t == classes[0] else 0 for t in truth]
    theirs['auc'] = roc_auc_score(positive, [float(r['value']) for r in rows])
    theirs['brier_score'] = brier_score_loss(positive, [float(r[classes[0]]) for r in rows])
print(f"{sys.argv[3]}: {len(rows)} samples, {len(classes)} classes, "
      f"balanced accuracy {report['balanced_accuracy']:.4f}")
for key, value in theirs.items():
    print(f"  {key:12s} norrigan {ours[key]!r:24s} scikit-learn {value!r:24s} "
          f"difference {abs(ours[key] - value):.3g}")
PY
}

dot_grid() { # NAME MATRIX LABELS
  local name=$1 matrix=$2 labels=$3
  "$train" --kernel dot --cv 5 --report "$out/$name.dot-default.json" "$matrix" "$labels" > /dev/null
  "$train" --kernel dot --grid --threads 2 --report "$out/$name.dot-grid.json" \
    --grid-table "$out/$name.dot-grid.tsv" --plot "$out/$name.dot-grid.svg" "$matrix" "$labels" \
    > "$out/$name.dot-grid.txt"
  "$python" - "$out/$name.dot-default.json" "$out/$name.dot-grid.json" "$name" <<'PY'
import json, sys
default = json.load(open(sys.argv[1]))['cross_validation']['balanced_accuracy']
grid = json.load(open(sys.argv[2]))['grid']
best = grid['best']['figures']
rows = [r['figures'] for r in grid['rows'] if 'figures' in r]
distinct = len({(r['balanced_accuracy'], r['mean_support_vectors']) for r in rows})
print(f"{sys.argv[3]} dot kernel: C 1 balanced accuracy {default:.4f}; grid best C {grid['best']['C']:.6g} "
      f"balanced accuracy {best['balanced_accuracy']:.4f} ({distinct} distinct results in "
      f"{len(rows)} settings that ran, {len(grid['rows']) - len(rows)} failed); "
      f"best >= default: {best['balanced_accuracy'] >= default}")
PY
}

# Half of each class trains, the other half is labelled with --truth; AUC against scikit-learn's.
held_out() { # NAME MATRIX LABELS
  local name=$1 matrix=$2 labels=$3
  awk -F'\t' -v train="$out/$name.train.tsv" -v test="$out/$name.test.tsv" \
    '{ n[$2]++; if (n[$2] % 2) print > train; else print > test }' "$labels"
  "$train" --kernel dot --option C=1e-3 --probability "$matrix" "$out/$name.train.tsv" "$out/$name.svm" > /dev/null
  "$label" --values --probabilities --truth "$out/$name.test.tsv" --report "$out/$name.truth.json" \
    --plot "$out/$name.truth.svg" "$out/$name.svm" "$matrix" "$out/$name.result.tsv" \
    > "$out/$name.truth.txt"
  "$python" - "$out/$name.result.tsv" "$out/$name.test.tsv" "$out/$name.truth.json" "$name" <<'PY'
import csv, json, sys
from sklearn.metrics import log_loss, roc_auc_score
rows = {r['sample']: r for r in csv.DictReader(open(sys.argv[1]), delimiter='\t')}
truth = dict(line.rstrip('\n').split('\t') for line in open(sys.argv[2]))
report = json.load(open(sys.argv[3]))
names = [c for c in next(iter(rows.values())).keys() if c not in ('sample', 'label', 'value', 'domain')]
samples = [s for s in rows if s in truth]
positive = [1 if truth[s] == names[0] else 0 for s in samples]
auc = roc_auc_score(positive, [float(rows[s]['value']) for s in samples])
loss = log_loss([truth[s] for s in samples],
                [[float(rows[s][c]) for c in sorted(names)] for s in samples], labels=sorted(names))
print(f"{sys.argv[4]} held out: {len(samples)} samples; AUC norrigan {report.get('auc')!r} "
      f"scikit-learn {auc!r}; log-loss norrigan {report.get('log_loss')!r} scikit-learn {loss!r}")
PY
}

compare_cv golub "$work/golub.tsv" "$work/golub_labels.tsv" --kernel gaussian
compare_cv all-bt "$work/all.tsv" "$work/all_labels.tsv" --kernel gaussian
compare_cv bcr-neg "$work/all.tsv" "$out/bcr_neg_labels.tsv" --kernel dot --option C=1e-3
compare_cv subtypes "$work/all.tsv" "$out/subtype_labels.tsv" --kernel dot --option C=1e-3
dot_grid golub "$work/golub.tsv" "$work/golub_labels.tsv"
dot_grid all-bt "$work/all.tsv" "$work/all_labels.tsv"
dot_grid bcr-neg "$work/all.tsv" "$out/bcr_neg_labels.tsv"
if "$label" --help | grep -q -- --truth; then
  held_out bcr-neg "$work/all.tsv" "$out/bcr_neg_labels.tsv"
fi
echo "files in $out"
