#!/usr/bin/env bash
# Runs a fixed set of about a hundred commands of one build (training, cross-validation, the grid,
# selection, probabilities, one-vs-one, regression, example files, labelling on both roads,
# failures, help texts) and keeps every output: standard output and error, exit status, and the
# files written. Two builds' folders compared with diff -r show every byte a change altered
# (compare.sh does both).
#   bench/outputs/run.sh BUILD_DIR OUT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
B=$(cd "$1" && pwd); O=$2
S=$(cd "$here/../../demo" && pwd)
mkdir -p "$O"; O=$(cd "$O" && pwd); rm -rf "${O:?}"/*; cd "$O"
D=$O/data
python3 "$here/gen.py" "$D"
run() { # run NAME cmd...
  local name=$1; shift
  ( "$@" >"$name.out" 2>"$name.err"; echo $? >"$name.rc" )
  sed -i "s#$O#OUT#g; s#$B#BIN#g; s#$S#DEMO#g" "$name.err" "$name.out" 2>/dev/null
}
T=$B/norrigan-train; P=$B/norrigan
run t2 $T $S/train-matrix.txt $S/train-labels.txt m2.svm
run t2w $T --weights w2.txt $S/train-matrix.txt $S/train-labels.txt m2w.svm
run t2p $T --probability $S/train-matrix.txt $S/train-labels.txt m2p.svm
run t2g $T --kernel gaussian $S/train-matrix.txt $S/train-labels.txt m2g.svm
run t2poly $T --kernel polynomial --degree 3 $S/train-matrix.txt $S/train-labels.txt m2poly.svm
run t2sig $T --kernel sigmoid --scale 0.01 $S/train-matrix.txt $S/train-labels.txt m2sig.svm
run t2cv $T --cv 4 $S/train-matrix.txt $S/train-labels.txt
run t2cvs $T --cv 4 --shuffle 3 $S/train-matrix.txt $S/train-labels.txt
run t2cvt $T --cv 4 --threads 2 --kernel gaussian $S/train-matrix.txt $S/train-labels.txt
run t2grid $T --grid --cv 3 $S/train-matrix.txt $S/train-labels.txt m2grid.svm
run t2gridg $T --grid --cv 3 --kernel gaussian --threads 2 $S/train-matrix.txt $S/train-labels.txt
run t2sel $T --select 5 --weights w2sel.txt $S/train-matrix.txt $S/train-labels.txt m2sel.svm
run t2selcv $T --select 5 --cv 4 $S/train-matrix.txt $S/train-labels.txt
run t2pcv $T --probability --cv 4 $S/train-matrix.txt $S/train-labels.txt
run t2opt $T --option C=0.5 --option eps_fin=0.001 $S/train-matrix.txt $S/train-labels.txt m2opt.svm
run t2pos $T --positive 1 $S/train-matrix.txt $S/train-labels.txt m2pos.svm
for k in 3 4; do
  run t${k} $T $D/m$k.txt $D/l$k.txt m$k.svm
  run t${k}p $T --probability $D/m$k.txt $D/l$k.txt m${k}p.svm
  run t${k}g $T --kernel gaussian --std-dev 4 $D/m$k.txt $D/l$k.txt m${k}g.svm
  run t${k}cv $T --cv 5 $D/m$k.txt $D/l$k.txt
  run t${k}cvs $T --cv 5 --shuffle 9 $D/m$k.txt $D/l$k.txt
  run t${k}cvt $T --cv 5 --threads 2 $D/m$k.txt $D/l$k.txt
  run t${k}grid $T --grid --cv 3 --kernel gaussian $D/m$k.txt $D/l$k.txt m${k}grid.svm
  run t${k}gridl $T --grid --cv 3 --grid-c 0.1,1,10 $D/m$k.txt $D/l$k.txt
  run t${k}pcv $T --probability --cv 3 $D/m$k.txt $D/l$k.txt
  run t${k}sel $T --select 5 $D/m$k.txt $D/l$k.txt m${k}sel.svm
  run p${k} $P m$k.svm $D/t$k.txt r$k.txt
  run p${k}v $P --values m$k.svm $D/t$k.txt r${k}v.txt
  run p${k}pv $P --values --probabilities m${k}p.svm $D/t$k.txt r${k}pv.txt
  run p${k}g $P --values --threads 2 m${k}g.svm $D/t$k.txt r${k}g.txt
  run i${k} $P --info m${k}p.svm
done
run tr $T --option regression_mode=1 $D/mr.txt $D/lr.txt mr.svm
run trcv $T --option regression_mode=1 --cv 3 $D/mr.txt $D/lr.txt
run pr $P --values mr.svm $D/mr.txt rr.txt
run tex $T --examples dense-text $D/dense.txt mex.svm
run texcv $T --examples dense-text $D/dense.txt --cv 3
run texg $T --examples dense-text $D/dense.txt --kernel gaussian --std-dev 2 mexg.svm
for m in m2 m2p m2g m2poly m2sig m2grid m2sel m2opt m2pos; do
  run p_$m $P $m.svm $S/matrix.txt r_$m.txt
  run pv_$m $P --values $m.svm $S/matrix.txt rv_$m.txt
  run pt_$m $P --threads 2 $m.svm $S/matrix.txt rt_$m.txt
  run pstd_$m $P $m.svm - - < $S/matrix.txt
done
gzip -c $S/matrix.txt > mz.txt.gz
run pgz $P --values m2.svm mz.txt.gz rgz.txt
run pp $P --probabilities --values m2p.svm $S/matrix.txt rpp.txt
run pdemo $P $S/model.svm $S/matrix.txt rdemo.txt
run i2 $P --info m2p.svm
run idemo $P --info $S/model.svm
# failures
run e1 $P
run e2 $P nothere.svm $S/matrix.txt re2.txt
run e3 $P m2.svm nothere.txt re3.txt
run e4 $P --probabilities m2.svm $S/matrix.txt re4.txt
run e5 $P m3.svm $S/matrix.txt re5.txt
head -c 300 m2.svm > broken.svm
run e6 $P broken.svm $S/matrix.txt re6.txt
run e7 $T --cv 1 $S/train-matrix.txt $S/train-labels.txt
run e8 $T --kernel nope $S/train-matrix.txt $S/train-labels.txt x.svm
run e9 $T --option nope=1 $S/train-matrix.txt $S/train-labels.txt x.svm
run e10 $T --std-dev -1 --kernel gaussian $S/train-matrix.txt $S/train-labels.txt x.svm
run e11 $T $S/train-matrix.txt $D/l3.txt x.svm
run e12 $T --select 3 --kernel gaussian $S/train-matrix.txt $S/train-labels.txt x.svm
run e13 $T --select 3 $D/m3.txt $D/l3.txt x.svm
run e14 $T --degree 0 --kernel polynomial $S/train-matrix.txt $S/train-labels.txt x.svm
run e15 $T --max-iter-millions 0 $S/train-matrix.txt $S/train-labels.txt x.svm
run e16 $T --option C=abc $S/train-matrix.txt $S/train-labels.txt x.svm
run e17 $T --shuffle 2 $D/m3.txt $D/l3.txt --cv 3
run h1 $T --help
run h2 $P --help
