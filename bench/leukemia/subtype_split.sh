#!/bin/sh
# The ALL study's molecular subtypes split in two (export.R writes the data when WORK_DIR lacks
# it): within each subtype, samples alternate between subtype_train.tsv and subtype_test.tsv in
# matrix order.  bench/leukemia/subtype_split.sh WORK_DIR
set -eu
work=$1
here=$(dirname "$0")
mkdir -p "$work"
[ -f "$work/all_subtype_labels.tsv" ] || Rscript "$here/export.R" "$work"
labels=$work/all_subtype_labels.tsv
awk -F'\t' '++seen[$2] % 2 == 1' "$labels" >"$work/subtype_train.tsv"
awk -F'\t' '++seen[$2] % 2 == 0' "$labels" >"$work/subtype_test.tsv"
