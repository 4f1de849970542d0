# Sourced by the side-by-side scripts: whole-process wall time of a command.

# median_ms CMD ARGS...: median wall milliseconds (two decimals) of $runs runs
# of the command, its output thrown away.
median_ms() {
  local t=()
  for _ in $(seq "$runs"); do
    local s e
    s=$(date +%s%N)
    "$@" >/dev/null 2>&1
    e=$(date +%s%N)
    t+=($(((e - s) / 1000)))
  done
  printf '%s\n' "${t[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.2f", a[int((NR+1)/2)] / 1000}'
}
