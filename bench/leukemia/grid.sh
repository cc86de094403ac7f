#!/bin/sh
# Test accuracy on the two public leukemia studies: trains on two thirds of each study's labelled
# samples (lines not divisible by 3) with the default gaussian width and with --grid, labels the
# rest with norrigan, and does the same with LIBSVM's grid tool (svm-grid, scaled with svm-scale)
# for comparison; then the dot kernel on every gene and on the 16 that --select keeps. Prints one
# line per run with the accuracy and the time.
#   bench/leukemia/grid.sh BUILD_DIR WORK_DIR   (needs r-bioc-all r-bioc-multtest r-base-core
#                                                libsvm-tools)
set -eu
build=$(cd "$1" && pwd)
work=$2
here=$(dirname "$0")
mkdir -p "$work"
[ -f "$work/all.tsv" ] || Rscript "$here/export.R" "$work"
cd "$work"

now() { date +%s%N; }
ms() { echo $((($(now) - $1) / 1000000)); }
# Right labels in result file $2 for the samples of labels file $1, as "right/total".
right() { awk -F'\t' 'NR == FNR { t[$1] = $2; next } ($1 in t) { n++; if ($2 == t[$1]) c++ }
                     END { printf "%d/%d", c, n }' "$1" "$2"; }
# The samples of labels file $2 in LIBSVM's format (+1 for the first line's class), from matrix $1.
libsvm_rows() {
  awk -F'\t' 'NR == FNR { label[$1] = ($2 == first || first == "") ? 1 : -1
                          if (first == "") first = $2; order[++n] = $1; next }
              FNR == 1 { for (k = 2; k <= NF; ++k) col[$k] = k; next }
              { for (k = 2; k <= NF; ++k) v[FNR, k] = $k; rows = FNR }
              END { for (i = 1; i <= n; ++i) { c = col[order[i]]; printf "%s", label[order[i]]
                      for (r = 2; r <= rows; ++r) printf " %d:%s", r - 1, v[r, c]
                      printf "\n" } }' "$2" "$1"
}

for study in golub all; do
  awk 'NR % 3 != 0' "${study}_labels.tsv" >"${study}_train.tsv"
  awk 'NR % 3 == 0' "${study}_labels.tsv" >"${study}_test.tsv"
  for mode in default grid dot select16; do
    case $mode in
    default) flags="--kernel gaussian" ;;
    grid) flags="--kernel gaussian --grid --threads 2" ;;
    dot) flags="--kernel dot" ;;
    select16) flags="--kernel dot --select 16" ;;
    esac
    start=$(now)
    "$build/norrigan-train" $flags "$study.tsv" "${study}_train.tsv" "$study-$mode.svm" \
      >"$study-$mode.log"
    "$build/norrigan" "$study-$mode.svm" "$study.tsv" "$study-$mode.txt"
    echo "$study norrigan $mode: $(right "${study}_test.tsv" "$study-$mode.txt") right, $(ms "$start") ms"
  done
  libsvm_rows "$study.tsv" "${study}_train.tsv" >"$study.train.svm"
  libsvm_rows "$study.tsv" "${study}_test.tsv" >"$study.test.svm"
  start=$(now)
  svm-scale -s "$study.range" "$study.train.svm" >"$study.train.scaled"
  svm-scale -r "$study.range" "$study.test.svm" >"$study.test.scaled"
  best=$(svm-grid -svmtrain "$(command -v svm-train)" -gnuplot null -out null "$study.train.scaled" | tail -1)
  set -- $best
  svm-train -q -c "$1" -g "$2" "$study.train.scaled" "$study.libsvm.model"
  accuracy=$(svm-predict "$study.test.scaled" "$study.libsvm.model" "$study.libsvm.out" | tail -1)
  echo "$study LIBSVM grid (C $1, gamma $2): $accuracy, $(ms "$start") ms"
done
