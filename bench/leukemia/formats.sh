#!/bin/sh
# Every export of the two public leukemia studies (formats.R) trains the model the tab-delimited
# matrix trains and labels the samples as it labels them: one line per study and format, with
# "same" or "DIFFERENT" for the model bytes and the result bytes.
#   bench/leukemia/formats.sh BUILD_DIR WORK_DIR   (needs r-bioc-all r-bioc-multtest r-base-core)
set -eu
build=$1
work=$2
here=$(dirname "$0")
mkdir -p "$work"
[ -f "$work/all.tsv" ] || Rscript "$here/export.R" "$work"
same() { if cmp -s "$1" "$2"; then echo same; else echo DIFFERENT; fi; }
for study in golub all; do
  Rscript "$here/formats.R" "$work" "$study"
  gzip -c "$work/${study}_series_matrix.txt" >"$work/${study}_series_matrix.txt.gz"
  awk 'NR % 2 == 1' "$work/${study}_labels.tsv" >"$work/${study}_train.tsv"
  "$build/norrigan-train" "$work/$study.tsv" "$work/${study}_train.tsv" "$work/$study.svm" >/dev/null
  "$build/norrigan" "$work/$study.svm" "$work/$study.tsv" "$work/${study}_result.txt"
  for variant in _rtable.txt _rtable_na.txt .csv .gct _series_matrix.txt _series_matrix.txt.gz; do
    m=$work/$study$variant
    "$build/norrigan-train" "$m" "$work/${study}_train.tsv" "$work/variant.svm" >/dev/null
    "$build/norrigan" "$work/$study.svm" "$m" "$work/variant_result.txt"
    echo "$study$variant: model $(same "$work/$study.svm" "$work/variant.svm"), labels $(same \
      "$work/${study}_result.txt" "$work/variant_result.txt")"
  done
done
