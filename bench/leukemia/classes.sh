#!/bin/sh
# More than two classes on the ALL study's molecular subtypes (export.R: all_subtype_labels.tsv):
# within each subtype, samples alternate between a training and a test split in matrix order;
# norrigan-train --probability trains one-vs-one on the first, norrigan labels the second with
# probabilities, and classes.py compares with scikit-learn and LIBSVM on the same split.
#   bench/leukemia/classes.sh BUILD_DIR WORK_DIR [KERNEL_OPTIONS...]
# (needs r-bioc-all r-base-core python3-sklearn libsvm-tools; run with Debian's python3)
set -eu
build=$1
work=$2
shift 2
here=$(dirname "$0")
"$here/subtype_split.sh" "$work"

start=$(date +%s%N)
"$build/norrigan-train" --probability "$@" "$work/all.tsv" "$work/subtype_train.tsv" \
  "$work/subtype.svm"
echo "norrigan-train: $(( ($(date +%s%N) - start) / 1000000 )) ms"
start=$(date +%s%N)
"$build/norrigan" --probabilities "$work/subtype.svm" "$work/all.tsv" "$work/subtype_result.tsv"
echo "norrigan: $(( ($(date +%s%N) - start) / 1000000 )) ms"
"$build/norrigan-train" --cv 5 "$@" "$work/all.tsv" "$work/subtype_train.tsv"
