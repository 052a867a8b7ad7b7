#!/usr/bin/env bash
# The PDF viewer's engine against poppler's own tools on a 500-page text
# document: page 1 at 150 dpi (pdftoppm -r 150 -f 1 -l 1) and a word searched
# through every page (pdftotext + grep). Each figure is the best of
# $QM_BENCH_RUNS wall times of the whole process, warm cache.
# usage: pdf_vs_poppler.sh <release build dir>
set -euo pipefail
build=$(cd "${1:?release build dir}" && pwd)
pb="$build/bench/pdf_bench"
[[ -x "$pb" ]] || { echo "pdf_vs_poppler: $pb is missing (make build)" >&2; exit 1; }
for tool in pdftoppm pdftotext; do
  command -v "$tool" > /dev/null || { echo "pdf_vs_poppler: $tool missing (package poppler-utils)" >&2; exit 1; }
done
runs=${QM_BENCH_RUNS:-5}
pages=${QM_BENCH_PDF_PAGES:-500}
data=$(mktemp -d "$build/bench-pdf-XXXXXX")
trap 'rm -rf "$data"' EXIT
doc="$data/book.pdf"
"$pb" make "$doc" "$pages"
cat "$doc" > /dev/null

best_of() {
  local best="" t0 t1 t
  for ((r = 0; r < runs; r++)); do
    t0=$EPOCHREALTIME
    "$@" > /dev/null 2>&1 || true
    t1=$EPOCHREALTIME
    t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }')
    if [[ -z "$best" ]] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  echo "$best"
}
pair() {  # label ours reference-name reference-seconds
  awk -v l="$1" -v o="$2" -v n="$3" -v r="$4" \
    'BEGIN { printf "%-30s ours %7.3f s   %-26s %7.3f s   ratio %5.2f\n", l, o, n, r, (r > 0 ? o / r : 0) }'
}
text_and_grep() { pdftotext "$doc" - | grep -ci quillmoor; }

echo "== $pages pages ($(stat -c %s "$doc") bytes): page 1 at 150 dpi"
echo "   ours: $("$pb" render "$doc" 150), pdftoppm: $(pdftoppm -r 150 -f 1 -l 1 "$doc" "$data/p" && identify -format '%wx%h' "$data"/p*.ppm 2>/dev/null || echo '?')"
pair "render page 1 at 150 dpi" "$(best_of "$pb" render "$doc" 150)" "pdftoppm -r 150 -f 1 -l 1" \
  "$(best_of pdftoppm -r 150 -f 1 -l 1 "$doc" "$data/page")"
echo "   our steps (one run):"
QM_PDF_BENCH_PHASES=1 "$pb" render "$doc" 150 2>&1 >/dev/null | sed 's/^/     /'
echo "== search for a word through every page"
echo "   ours: $("$pb" search "$doc" quillmoor) matches, pdftotext+grep: $(text_and_grep) lines"
pair "search all pages" "$(best_of "$pb" search "$doc" quillmoor)" "pdftotext + grep -ci" "$(best_of text_and_grep)"
