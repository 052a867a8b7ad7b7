#!/usr/bin/env bash
# The PDF viewer's engine against poppler's own tools on a 500-page text
# document: page 1 at 150 dpi (pdftoppm -r 150 -f 1 -l 1) and a word searched
# through every page (pdftotext + grep). Whole processes on both sides, warm
# cache, their runs in turns ($QM_BENCH_RUNS pairs): median ratio and spread.
# usage: pdf_vs_poppler.sh <release build dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/alternate.sh"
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

text_and_grep() { pdftotext "$doc" - | grep -ci quillmoor; }

echo "== $pages pages ($(stat -c %s "$doc") bytes): page 1 at 150 dpi"
echo "   ours: $("$pb" render "$doc" 150), pdftoppm: $(pdftoppm -r 150 -f 1 -l 1 "$doc" "$data/p" && identify -format '%wx%h' "$data"/p*.ppm 2>/dev/null || echo '?')"
# Ours keeps the picture in memory; pdftoppm writes it to standard output,
# which goes to /dev/null: neither side writes a file.
alternate "render page 1 at 150 dpi" pdftoppm "$runs" "$pb" render "$doc" 150 -- \
  pdftoppm -r 150 -f 1 -l 1 "$doc"
echo "   our steps (one run):"
QM_PDF_BENCH_PHASES=1 "$pb" render "$doc" 150 2>&1 >/dev/null | sed 's/^/     /'
echo "== search for a word through every page"
echo "   ours: $("$pb" search "$doc" quillmoor) matches, pdftotext+grep: $(text_and_grep) lines"
alternate "search all pages" "pdftotext+grep" "$runs" "$pb" search "$doc" quillmoor -- text_and_grep
