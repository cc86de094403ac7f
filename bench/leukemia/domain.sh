#!/bin/bash
# The domain check on the two public leukemia studies: a model trained on every other labelled
# sample labels the whole study's matrix as exported (its own training half and the other half),
# and the same matrix doubled, log2-transformed again, and back on the linear scale (2^x). Prints
# per run how many samples the check puts outside the training data and how many labels are
# right. Models: every gene, 50 genes (--select 50), and the four ALL subtypes (one-vs-one).
#   bench/leukemia/domain.sh BUILD_DIR WORK_DIR    (needs r-bioc-all r-bioc-multtest r-base-core)
set -eu
build=$1
work=$2
here=$(dirname "$0")
mkdir -p "$work"
[ -f "$work/all.tsv" ] || Rscript "$here/export.R" "$work"

transform() { # matrix awk-expression-of-v output
  awk -F'\t' -v OFS='\t' "NR == 1 { print; next }
    { for (i = 2; i <= NF; ++i) { v = \$i; x = $2; \$i = x == \"NA\" ? x : sprintf(\"%.10g\", x) }
      print }" "$1" >"$3"
}

for study in golub all; do
  m=$work/$study.tsv
  transform "$m" "v * 2" "$work/${study}_x2.tsv"
  transform "$m" "(v > 0 ? log(v) / log(2) : \"NA\")" "$work/${study}_log2.tsv"
  transform "$m" "exp(v * log(2))" "$work/${study}_linear.tsv"
done

run() { # name model matrix labels
  status=0
  : >"$work/domain.res"
  "$build/norrigan" --values "$2" "$3" "$work/domain.res" 2>"$work/domain.err" >/dev/null ||
    status=$?
  counts=$(awk -F'\t' 'NR == FNR { class[$1] = $2; next } FNR == 1 { next }
    { n++; out += $NF == "outside"; na += $2 == "NA"; right += $2 == class[$1] }
    END { printf "%d of %d outside, %d NA, %d right", out, n, na, right }' "$4" "$work/domain.res")
  echo "$1: status $status: $counts"
}

for study in golub all; do
  awk 'NR % 2 == 1' "$work/${study}_labels.tsv" >"$work/${study}_train.tsv"
  "$build/norrigan-train" "$work/$study.tsv" "$work/${study}_train.tsv" "$work/$study.svm" >/dev/null
  "$build/norrigan-train" --select 50 "$work/$study.tsv" "$work/${study}_train.tsv" \
    "$work/${study}50.svm" >/dev/null
done
awk 'NR % 2 == 1' "$work/all_subtype_labels.tsv" >"$work/subtype_train.tsv"
"$build/norrigan-train" "$work/all.tsv" "$work/subtype_train.tsv" "$work/subtype.svm" >/dev/null

for model in golub golub50 all all50 subtype; do
  study=${model%50}
  labels=$work/${study}_labels.tsv
  [ "$model" = subtype ] && study=all && labels=$work/all_subtype_labels.tsv
  for variant in "" _x2 _log2 _linear; do
    run "$model$variant" "$work/$model.svm" "$work/$study$variant.tsv" "$labels"
  done
done
