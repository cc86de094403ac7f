#!/usr/bin/env bash
# Every Google Benchmark of two builds, run in turn, 3 rounds each, so that both see the same load;
# prints per benchmark the median real time of each build and new/base. BENCHES picks programs.
#   bench/outputs/benchmarks.sh BASE_BUILD_DIR NEW_BUILD_DIR
A=$1; N=$2; T=$(mktemp -d)
for b in ${BENCHES:-bench_certified bench_decision bench_example_files bench_expression bench_model_file bench_training}; do
  for r in 1 2 3; do
    $A/$b --benchmark_min_time=0.2 --benchmark_format=csv 2>/dev/null | grep '^"' >> $T/$b.base
    $N/$b --benchmark_min_time=0.2 --benchmark_format=csv 2>/dev/null | grep '^"' >> $T/$b.new
  done
done
python3 - "$T" <<'PY'
import csv, sys, glob, statistics, os
t = sys.argv[1]
for f in sorted(glob.glob(t + "/*.base")):
    def load(p):
        d = {}
        for row in csv.reader(open(p)):
            d.setdefault(row[0], []).append(float(row[2]))
        return d
    a, n = load(f), load(f[:-5] + ".new")
    for k in a:
        if k in n:
            ma, mn = statistics.median(a[k]), statistics.median(n[k])
            print(f"{os.path.basename(f)[:-5]:20s} {k:60s} {ma:12.0f} {mn:12.0f} {mn/ma:6.3f}")
PY
