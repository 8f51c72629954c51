#!/usr/bin/env bash
# scripts/install-deps run twice on a machine that has everything (scripts/test
# runs it first): neither run prints anything or calls apt-get or sudo, which
# stand-ins on PATH record instead of doing.
set -euo pipefail
top="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/bin"
for tool in apt-get sudo; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n' "$tool" "$work" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done

for run in 1 2; do
  out=$(PATH="$work/bin:$PATH" "$top/scripts/install-deps" 2>&1) || { echo "run $run failed: $out"; exit 1; }
  if [ -n "$out" ]; then
    echo "run $run printed: $out"
    exit 1
  fi
  if [ -s "$work/calls" ]; then
    echo "run $run called: $(cat "$work/calls")"
    exit 1
  fi
done
