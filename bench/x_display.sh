# Sourced by the scripts that start the real program: the display the caller
# names in QM_BENCH_DISPLAY (for instance ":0", to measure on a real server),
# else a private Xvfb (1280 x 800) on the first free display of 60..89; and a
# run of a command as a fresh user of its own (HOME and the XDG folders in a
# new folder).
#   start_private_xvfb            sets $display, $xvfb (the private server's pid,
#                                 empty on the caller's display) and $work (a
#                                 new folder); the server and the folder go at exit
#   as_fresh_user <folder> <command...>

_x_display_cleanup() {
  [[ -n "${xvfb:-}" ]] && kill "$xvfb" 2> /dev/null || true
  rm -rf "$work"
}

start_private_xvfb() {
  work=$(mktemp -d)
  trap _x_display_cleanup EXIT
  display=""
  xvfb=""
  if [[ -n "${QM_BENCH_DISPLAY:-}" ]]; then
    display=$QM_BENCH_DISPLAY
    xdpyinfo -display "$display" > /dev/null 2>&1 || { echo "cannot open display $display" >&2; return 1; }
    return 0
  fi
  local n
  for n in $(seq 60 89); do
    [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp > /dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.1; done
    if [[ -e /tmp/.X11-unix/X$n ]]; then display=":$n"; return 0; fi
    kill "$xvfb" 2> /dev/null || true
  done
  echo "no free X display" >&2
  return 1
}

as_fresh_user() {
  local home=$1
  shift
  mkdir -p "$home"
  (cd "$home" && DISPLAY=$display HOME=$home XDG_CONFIG_HOME=$home/.config XDG_STATE_HOME=$home/.state \
    XDG_DATA_HOME=$home/.data XDG_CACHE_HOME=$home/.cache "$@")
}
