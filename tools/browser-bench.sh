#!/usr/bin/env bash
# The quality view's speed in headless Chromium (bench/browser/quality_view_bench.mjs)
# against the real velta-plant-web and a PostgreSQL server of its own, from a build folder
# (default build/). Not a test: it fills a year of hourly figures and prints figures as
# JSON (also to $VELTA_BENCH_OUT when set). VELTA_BENCH_RUNS / VELTA_BENCH_MEMORY_RUNS set
# how often each figure is measured. See docs/plant-web-front-end.md.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build}"
cmake --build "$build" -j2 --target velta-plant-web velta-plant-web-pages plant_web_browser_env
export LC_ALL=C.UTF-8 LANG=C.UTF-8
exec "$build/tests/plantweb/browser/plant_web_browser_env" "$build/plantweb/velta-plant-web" \
  "$build/plantweb/pages/www" -- node "$top/bench/browser/quality_view_bench.mjs"
