#!/bin/sh
# Gene matching by name on the two public leukemia studies. Exports them with R (export.R), trains
# a model on every other labelled sample of each study, labels the whole study's matrix as
# exported, with its gene rows shuffled, and with 50 extra rows at the top and at the bottom, and
# applies each study's model to the other study's matrix. Prints one line per run.
#   bench/leukemia/measure.sh BUILD_DIR WORK_DIR    (needs r-bioc-all r-bioc-multtest r-base-core)
set -eu
build=$1
work=$2
here=$(dirname "$0")
mkdir -p "$work"
[ -f "$work/all.tsv" ] || Rscript "$here/export.R" "$work"

# Rows of random values for the genes extra_<where>_1 .. extra_<where>_50.
extra_rows() { # matrix where
  head -1 "$1" | awk -F'\t' -v where="$2" '{
    srand(7); for (i = 1; i <= 50; ++i) { line = "extra_" where "_" i
      for (k = 2; k <= NF; ++k) line = line "\t" rand() * 1000; print line } }'
}

for study in golub all; do
  m=$work/$study.tsv
  awk 'NR % 2 == 1' "$work/${study}_labels.tsv" >"$work/${study}_train.tsv"
  "$build/norrigan-train" "$m" "$work/${study}_train.tsv" "$work/$study.svm" >/dev/null
  { head -1 "$m"; tail -n +2 "$m" | shuf --random-source="$m"; } >"$work/${study}_shuffled.tsv"
  { head -1 "$m"; extra_rows "$m" top; tail -n +2 "$m"; extra_rows "$m" bottom; } \
    >"$work/${study}_extra.tsv"
  for variant in "" _shuffled _extra; do
    start=$(date +%s%N)
    "$build/norrigan" "$work/$study.svm" "$work/$study$variant.tsv" "$work/result$variant.txt"
    ms=$(( ($(date +%s%N) - start) / 1000000 ))
    right=$(cut -f2 "$work/result$variant.txt" | paste "$work/${study}_labels.tsv" - |
      awk -F'\t' '$2 == $3' | wc -l)
    same=identical
    cmp -s "$work/result.txt" "$work/result$variant.txt" || same=DIFFERENT
    echo "$study$variant: $right of $(wc -l <"$work/${study}_labels.tsv") right, labels $same, $ms ms"
  done
done
for pair in "golub all" "all golub"; do
  set -- $pair
  status=0
  "$build/norrigan" "$work/$1.svm" "$work/$2.tsv" "$work/cross.txt" 2>"$work/cross.err" >/dev/null ||
    status=$?
  echo "model of $1 on the matrix of $2: status $status: $(cat "$work/cross.err")"
done
