#!/bin/sh
# The shared library must export exactly the C functions of its header and nothing else of ours.
# usage: check_exports.sh libPernix.so expected-exports.txt
set -eu
actual=$(nm -D --defined-only "$1" | awk '{print $3}' | sort)
expected=$(grep -v '^#' "$2" | sort)
if [ "$actual" != "$expected" ]; then
    echo "exports differ from the expected list:"
    printf '%s\n' "$expected" > "${TMPDIR:-/tmp}/pernix-expected.$$"
    printf '%s\n' "$actual" | diff "${TMPDIR:-/tmp}/pernix-expected.$$" - || true
    rm -f "${TMPDIR:-/tmp}/pernix-expected.$$"
    exit 1
fi
echo "exports: $(printf '%s\n' "$actual" | wc -l) as expected"
