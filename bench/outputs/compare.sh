#!/usr/bin/env bash
# Runs run.sh for two builds and lists the outputs that differ (nothing: byte-identical).
#   bench/outputs/compare.sh BASE_BUILD_DIR NEW_BUILD_DIR [WORK_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=${3:-$(mktemp -d)}
"$here/run.sh" "$1" "$work/base" >/dev/null 2>&1
"$here/run.sh" "$2" "$work/new" >/dev/null 2>&1
# The data folders are the same by construction; the outputs name the folder they ran in.
diff -rq -x data "$work/base" "$work/new" || true
