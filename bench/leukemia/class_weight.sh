#!/bin/sh
# Class weights on the ALL study's molecular subtypes (classes of 10, 37, 5 and 74 samples): the
# train/test split of classes.sh, norrigan-train with and without --class-weight balanced for the
# dot and the gaussian kernel at a few C, norrigan labelling the test split, and class_weight.py
# scoring each run's balanced accuracy beside scikit-learn's SVC with and without
# class_weight='balanced' at the same kernel, width and C.
#   bench/leukemia/class_weight.sh BUILD_DIR WORK_DIR
# (needs r-bioc-all r-base-core python3-sklearn; scikit-learn from Debian's /usr/bin/python3)
set -eu
build=$1
work=$2
here=$(dirname "$0")
"$here/subtype_split.sh" "$work"

# The gaussian width norrigan-train takes from the training split, given to every run.
width=$("$build/norrigan-train" --kernel gaussian --cv 2 "$work/all.tsv" "$work/subtype_train.tsv" |
  sed -n 's/^gaussian width from the data: std-dev \([^ ]*\) .*/\1/p')

runs=$work/class_weight_runs.tsv
: >"$runs"
# One run: KERNEL C WEIGHTING; its test labels go to a result file listed in $runs.
run() {
  kernel=$1 c=$2 weighting=$3
  result=$work/cw_${kernel}_${c}_${weighting}.tsv
  set -- --kernel "$kernel" --option "C=$c"
  [ "$kernel" = gaussian ] && set -- "$@" --std-dev "$width"
  [ "$weighting" = balanced ] && set -- "$@" --class-weight balanced
  if "$build/norrigan-train" "$@" "$work/all.tsv" "$work/subtype_train.tsv" "$work/cw.svm" \
    >"$work/cw_train.out" 2>&1 &&
    "$build/norrigan" "$work/cw.svm" "$work/all.tsv" "$result" >/dev/null 2>&1; then
    :
  else
    # A run that trains no model is listed with its cause.
    result="failed: $(tail -1 "$work/cw_train.out")"
  fi
  printf '%s\t%s\t%s\t%s\n' "$kernel" "$c" "$weighting" "$result" >>"$runs"
}
for c in 0.0001 0.001 100; do
  run dot $c none
  run dot $c balanced
done
for c in 1 10 100; do
  run gaussian $c none
  run gaussian $c balanced
done
/usr/bin/python3 "$here/class_weight.py" "$work/all.tsv" "$work/subtype_train.tsv" \
  "$work/subtype_test.tsv" "$runs" "$width"
