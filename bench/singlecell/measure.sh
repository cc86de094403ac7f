#!/usr/bin/env bash
# Many classes at single-cell scale, side by side in one run: norrigan-train (one and two threads)
# against svm-train, norrigan against svm-predict, on the study gen.py writes (dot kernel, C = 1,
# stopping tolerance 0.001, 100 MB kernel cache for both), with scikit-learn's SVC for the accuracy.
# Prints markdown tables: median wall time of RUNS runs (default 3) and the largest peak memory of
# each step, ratios norrigan / LIBSVM, model file sizes, support vectors and test accuracy.
#   bench/singlecell/measure.sh BUILD_DIR WORK_DIR [--quick]
#   RUNS=1 bench/singlecell/measure.sh build/release /tmp/singlecell      # one run per step
# --quick: 6 cell types, 600 cells, 3,000 genes (a smoke run); else 20 types, 4,000 cells, 20,000
# genes. Installs Debian's libsvm-tools and python3-sklearn when missing; the data is generated
# once per size into WORK_DIR and kept.
set -euo pipefail
[ $# -ge 2 ] || { sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
build=$(cd "$1" && pwd)
work=$2
size=full; [ "${3:-}" = "--quick" ] && size=quick
runs=${RUNS:-3}
here=$(cd "$(dirname "$0")" && pwd)
py=/usr/bin/python3 # Debian's: numpy and scikit-learn come from its packages

missing=()
command -v svm-train >/dev/null && command -v svm-predict >/dev/null || missing+=(libsvm-tools)
"$py" -c 'import numpy' 2>/dev/null || missing+=(python3-numpy)
"$py" -c 'import sklearn' 2>/dev/null || missing+=(python3-sklearn)
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
for tool in norrigan norrigan-train; do
  [ -x "$build/$tool" ] || { echo "measure.sh: no $build/$tool (build it first)" >&2; exit 2; }
done

data=$work/data-$size
out=$work/run-$size
mkdir -p "$data" "$out"
stamp=$(md5sum <"$here/gen.py" | cut -c1-12)
if [ ! -f "$data/.done-$stamp" ]; then
  flag=(); [ $size = quick ] && flag=(--quick)
  "$py" "$here/gen.py" "$data" "${flag[@]}"
  touch "$data/.done-$stamp"
fi
summary() { sed -n "s/^$1 //p" "$data/summary.txt"; }
genes=$(summary genes)

# measure CMD...: runs CMD $runs times; sets med (seconds) and mem (the largest peak, KiB). The
# command's output goes to $out/stdout.txt and $out/stderr.txt (those of its last run).
measure() {
  local times=() peak=0 t m
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %M" -o "$out/time.txt" "$@" >"$out/stdout.txt" 2>"$out/stderr.txt" || {
      echo "measure.sh: failed: $*" >&2; cat "$out/stderr.txt" >&2; exit 1; }
    read -r t m <"$out/time.txt"
    times+=("$t"); [ "$m" -gt "$peak" ] && peak=$m
  done
  med=$(printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  mem=$peak
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3g", a / b; else print "n/a" }'; }
row() { # step ours_time ours_mem theirs_time theirs_mem notes
  awk -v l="$1" -v a="$2" -v b="$3" -v c="$4" -v d="$5" -v e="$6" 'BEGIN {
    printf "| %s | %.2f s | %.2f s | %s | %.0f MiB | %.0f MiB | %s | %s |\n",
      l, a, c, (c > 0 ? sprintf("%.3g", a / c) : "n/a"), b / 1024, d / 1024,
      (d > 0 ? sprintf("%.3g", b / d) : "n/a"), e }'
}

settings=(--kernel dot --option C=1 --option eps_fin=0.001 --option cache_size_meg=100)
measure "$build/norrigan-train" "${settings[@]}" --threads 1 "$data/train-matrix.txt" \
  "$data/train-labels.txt" "$out/ours.svm"
train1=$med; train1_mem=$mem
ours_sv=$(sed -n 's/.* \([0-9]*\) support vectors.*/\1/p' "$out/stdout.txt" | head -1)
measure "$build/norrigan-train" "${settings[@]}" --threads 2 "$data/train-matrix.txt" \
  "$data/train-labels.txt" "$out/ours2.svm"
train2=$med; train2_mem=$mem
cmp -s "$out/ours.svm" "$out/ours2.svm" && same="model identical to one thread's" \
  || same="model DIFFERS from one thread's"
measure svm-train -q -s 0 -t 0 -c 1 -e 0.001 -m 100 "$data/train.libsvm" "$out/theirs.libsvm"
train_lib=$med; train_lib_mem=$mem

measure "$build/norrigan" "$out/ours.svm" "$data/test-matrix.txt" "$out/ours-test.txt"
label=$med; label_mem=$mem
measure svm-predict "$data/test.libsvm" "$out/theirs.libsvm" "$out/theirs-test.txt"
label_lib=$med; label_lib_mem=$mem
read -r _ sk_acc _ sk_sv _ sk_train _ sk_predict < <("$py" "$here/sklearn_svc.py" \
  "$data/train.libsvm" "$data/test.libsvm" "$genes" 1)

test_cells=$(summary test_cells)
ours_acc=$(paste "$out/ours-test.txt" "$data/test-labels.txt" | awk '$2 == $4 {c++} END {print c / NR}')
theirs_acc=$(paste -d' ' "$out/theirs-test.txt" <(cut -d' ' -f1 "$data/test.libsvm") |
  awk '$1 == $2 {c++} END {print c / NR}')
pct() { awk -v a="$1" 'BEGIN { printf "%.2f %%", 100 * a }'; }
# LIBSVM stores each support vector once with a coefficient for every other class; a non-zero one
# puts it in that pair, so the count summed over pairs is the number of non-zero coefficients.
classes=$(sed -n 's/^nr_class //p' "$out/theirs.libsvm")
lib_sv=$(sed -n 's/^total_sv //p' "$out/theirs.libsvm")
lib_pair_sv=$(awk -v k="$classes" 'in_sv { for (i = 1; i < k; i++) if ($i + 0 != 0) n++ }
  $1 == "SV" { in_sv = 1 } END { print n + 0 }' "$out/theirs.libsvm")
ours_size=$(stat -c %s "$out/ours.svm"); lib_size=$(stat -c %s "$out/theirs.libsvm")
mb() { awk -v a="$1" 'BEGIN { printf "%.2f MB", a / 1e6 }'; }

echo "Study: $(summary types) cell types, $(summary cells) cells ($(summary train_cells) train," \
  "$test_cells test), $genes genes, $(awk -v z="$(summary zero_fraction)" 'BEGIN { printf "%.1f", 100 * z }') % zeros;" \
  "dot kernel, C = 1; median of $runs runs; $(date -u +%Y-%m-%d), $(nproc) cores."
echo
echo "| step | norrigan | LIBSVM | time ratio | norrigan peak | LIBSVM peak | memory ratio | notes |"
echo "|---|---|---|---|---|---|---|---|"
row "train, --threads 1" "$train1" "$train1_mem" "$train_lib" "$train_lib_mem" \
  "svm-train -t 0 -c 1"
row "train, --threads 2" "$train2" "$train2_mem" "$train_lib" "$train_lib_mem" \
  "$same; $(ratio "$train1" "$train2") x faster than one thread"
row "label $test_cells test cells" "$label" "$label_mem" "$label_lib" "$label_lib_mem" \
  "norrigan against svm-predict"
echo
echo "| | norrigan | LIBSVM | scikit-learn SVC | norrigan / LIBSVM |"
echo "|---|---|---|---|---|"
echo "| model file | $(mb "$ours_size") | $(mb "$lib_size") | | $(ratio "$ours_size" "$lib_size") |"
echo "| support vectors, distinct | | $lib_sv | $sk_sv | |"
echo "| support vectors, summed over the $((classes * (classes - 1) / 2)) pairs | $ours_sv (as norrigan-train counts them) | $lib_pair_sv | | |"
echo "| test accuracy | $(pct "$ours_acc") | $(pct "$theirs_acc") | $(pct "$sk_acc") | |"
echo
echo "scikit-learn SVC(kernel='linear', C=1, tol=1e-3), in process: fit ${sk_train} s, predict ${sk_predict} s."
