# Sourced by the side-by-side scripts: runs two commands that do the same work
# in turns (A B A B ...), so that a change in the machine's load hits both
# sides alike, and prints the medians, the median of the per-pair ratios and
# their spread, with the load average beside them. Set-up belongs before the
# call: only the two commands are timed.
#
#   alternate <label> <peer name> <runs> <ours...> -- <peer...>
#     wall time of each whole command; QM_MEASURE=rss compares peak memory
#     (GNU time's maximum resident set) instead. QM_ALT_BEFORE, when set, is
#     evaluated before every run (untimed): the clean-up between runs.
#   alternate_report <label> <peer name> <ours values> <peer values>
#     the same report from figures measured elsewhere (space-separated lists
#     in the same order, one pair per run).
#
# Both sides run on the same cores: sourcing this pins the calling script,
# and with it everything it starts (the peers, our programs, the servers),
# to $QM_BENCH_CORES ("12-15"; by default the machine's last four cores).

if [[ -z "${QM_BENCH_CORES:-}" ]]; then
  _alt_ncpu=$(nproc --all)
  if ((_alt_ncpu > 4)); then QM_BENCH_CORES="$((_alt_ncpu - 4))-$((_alt_ncpu - 1))"; else QM_BENCH_CORES="0-$((_alt_ncpu - 1))"; fi
fi
taskset -cp "$QM_BENCH_CORES" $$ > /dev/null || { echo "cannot pin to cores $QM_BENCH_CORES" >&2; exit 1; }

_alt_median() {  # values on stdin, one a line
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) { print 0; exit } m = int((NR + 1) / 2);
    print (NR % 2 ? v[m] : (v[m] + v[m + 1]) / 2) }'
}

_alt_run() {  # prints seconds (or KiB with QM_MEASURE=rss) of one run of "$@"
  if [[ -n "${QM_ALT_BEFORE:-}" ]]; then eval "$QM_ALT_BEFORE"; fi
  if [[ "${QM_MEASURE:-wall}" == rss ]]; then
    local out
    out=$(/usr/bin/time -f '%M' "$@" 2>&1 > /dev/null | tail -n 1)
    echo "$out"
  else
    local t0=$EPOCHREALTIME status=0
    "$@" > /dev/null || status=$?
    local t1=$EPOCHREALTIME
    # A side that failed did less than its work: its figure is no comparison.
    ((status == 0)) || echo "alternate: '$*' exited $status" >&2
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.5f\n", b - a }'
  fi
}

alternate_report() {
  local label=$1 peer=$2
  read -r -a a <<< "$3"
  read -r -a b <<< "$4"
  local ratios="" i
  for i in "${!a[@]}"; do
    ratios+=$(awk -v x="${a[$i]}" -v y="${b[$i]}" 'BEGIN { printf "%.4f\n", (y > 0 ? x / y : 0) }')$'\n'
  done
  local ma mb mr lo hi unit=s
  ma=$(printf '%s\n' "${a[@]}" | _alt_median)
  mb=$(printf '%s\n' "${b[@]}" | _alt_median)
  mr=$(printf '%s' "$ratios" | _alt_median)
  lo=$(printf '%s' "$ratios" | sort -g | head -n 1)
  hi=$(printf '%s' "$ratios" | sort -g | tail -n 1)
  [[ "${QM_MEASURE:-wall}" == rss ]] && unit=KiB
  awk -v l="$label" -v p="$peer" -v a="$ma" -v b="$mb" -v r="$mr" -v lo="$lo" -v hi="$hi" -v n="${#a[@]}" \
    -v u="$unit" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" \
    -v cores="$QM_BENCH_CORES" \
    'BEGIN { printf "%-30s ours %9.4g %s  %-9s %9.4g %s  ratio %5.2f (%.2f-%.2f, %d pairs)  load %s  cores %s\n",
             l, a, u, p, b, u, r, lo, hi, n, load, cores }'
}

alternate() {
  local label=$1 peer=$2 runs=$3
  shift 3
  local ours=() theirs=() seen=0 arg
  for arg in "$@"; do
    if [[ $seen == 0 && "$arg" == -- ]]; then seen=1; continue; fi
    if [[ $seen == 0 ]]; then ours+=("$arg"); else theirs+=("$arg"); fi
  done
  # One untimed run each: warm caches on both sides alike.
  local side
  for side in ours theirs; do
    if [[ -n "${QM_ALT_BEFORE:-}" ]]; then eval "$QM_ALT_BEFORE"; fi
    if [[ $side == ours ]]; then "${ours[@]}" > /dev/null 2>&1 || true; else "${theirs[@]}" > /dev/null 2>&1 || true; fi
  done
  local av="" bv="" r
  for ((r = 0; r < runs; r++)); do
    av+="$(_alt_run "${ours[@]}") "
    bv+="$(_alt_run "${theirs[@]}") "
  done
  if [[ -n "${QM_ALT_BEFORE:-}" ]]; then eval "$QM_ALT_BEFORE"; fi
  alternate_report "$label" "$peer" "$av" "$bv"
}
