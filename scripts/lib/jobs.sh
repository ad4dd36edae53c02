# The steps of a run (scripts/test), each with a deadline, some of them in the
# background: a step that fails or passes its deadline, wherever it runs, ends
# the run within a second or so, naming itself, and at the end the run tells
# how long each step and the whole run took, and which step failed. Source it
# (bash, with set -e), then:
#
#   jobs_begin SAY DIR     SAY starts every message ("test"); DIR, made anew,
#                          holds the steps' state
#   step NAME SECONDS COMMAND...
#                          runs COMMAND (a program or a function) as the step
#                          NAME, and waits for it; the run fails, naming NAME,
#                          when COMMAND fails or is still running after
#                          SECONDS (it is then ended with all it started)
#   background NAME SECONDS LOG COMMAND...
#                          starts COMMAND (a function of steps, usually) beside
#                          the rest of the run, at the lowest priority, its
#                          output in LOG; when one of its steps fails or passes
#                          its deadline, or the whole is still running after
#                          SECONDS, the run fails at once, naming the step and
#                          showing LOG
#   wait_for NAME          waits until the background NAME has ended well
#   jobs_end STATUS        for the run's EXIT trap: ends whatever of the run's
#                          steps is still running, then tells the times (and
#                          the CPU time of each step that ended by itself) and,
#                          unless STATUS is 0, the step that failed
#
# A step is watched every half second; deadlines are in whole seconds.

jobs_begin() {
  jobs_say=$1 jobs_dir=$2
  jobs_main=$BASHPID jobs_started=$EPOCHSECONDS jobs_fg_pid= jobs_fg_name= jobs_fg_start= jobs_last= jobs_failed=
  jobs_bg_name=() jobs_bg_limit=() jobs_bg_log=() jobs_bg_pid=() jobs_bg_start=() jobs_bg_done=()
  rm -rf "$jobs_dir" && mkdir -p "$jobs_dir"
  : >"$jobs_dir/times"
  # The run's own standard error, for messages from the background.
  exec {jobs_err}>&2
  # Ended from outside: the run fails (and the EXIT trap ends its steps).
  trap 'jobs_failed="an interrupt (SIGINT)"; exit 130' INT
  trap 'jobs_failed="a SIGTERM from outside"; exit 143' TERM
  trap 'jobs_failed="a hang-up (SIGHUP)"; exit 129' HUP
}

jobs_tell() { echo "$jobs_say: $*" >&"$jobs_err"; }

jobs_duration() {  # SECONDS as minutes and seconds
  if [ "$1" -ge 60 ]; then printf '%d min %02d s' $(($1 / 60)) $(($1 % 60)); else printf '%d s' "$1"; fi
}

# The processes of PID's tree: PID and every process below it.
jobs_tree() {
  ps -e -o pid=,ppid= | awk -v root="$1" '
    { parent[$1] = $2 }
    END { for (p in parent) { q = p; while (q != root && (q in parent) && q > 1) q = parent[q]; if (q == root) print p } }'
}

jobs_alive() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) && [ "${state#Z}" = "$state" ]
}

# Ends PID and everything it started: TERM, then after 10 s KILL.
jobs_end_tree() {
  local pids p i
  pids=$(jobs_tree "$1")
  [ -n "$pids" ] || return 0
  kill -TERM $pids 2>/dev/null || true
  for i in $(seq 50); do
    pids=$(for p in $pids; do if jobs_alive "$p"; then echo "$p"; fi; done)
    [ -n "$pids" ] || return 0
    sleep 0.2
  done
  kill -KILL $pids 2>/dev/null || true
}

# NAME START OUTCOME [WHERE [CPU]]: one line of the times told at the end (a
# name holds no "|").
jobs_record() {
  printf '%s|%s|%s|%s|%s|%s\n' "$2" "$((EPOCHSECONDS - $2))" "$1" "$3" "${4:-}" "${5:-}" >>"$jobs_dir/times"
}

# The CPU seconds (user and system) of a step's processes, from the `times`
# its shell wrote at its end (its own, then its children's: ~ "1m2.5s 0m3.1s").
jobs_cpu() {
  awk 'NR == 2 { n = 0; for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); n += t[1] * 60 + t[2] } printf "%d", n }' \
    "$1" 2>/dev/null || true
}

# NAME WHY: the run fails at the step NAME. Below the run's own shell (in the
# background, or in a step's command), the step is written down for that
# shell, which tells it; the first written stands.
jobs_fail() {
  if [ "$BASHPID" != "$jobs_main" ]; then
    (set -C; printf '%s\n%s\n' "$1" "$2" >"$jobs_dir/failed") 2>/dev/null || true
    exit 1
  fi
  jobs_failed=$1
  jobs_tell "$1 $2"
  exit 1
}

# In the run's own shell: fails the run when a background has failed or passed
# its deadline, after ending the foreground step and showing the log.
jobs_watch() {
  [ "$BASHPID" = "$jobs_main" ] || return 0
  local i rc name why
  for i in "${!jobs_bg_name[@]}"; do
    [ -z "${jobs_bg_done[$i]}" ] || continue
    rc=$(cat "$jobs_dir/bg$i.rc" 2>/dev/null || true)
    if [ "$rc" = 0 ]; then
      jobs_bg_done[$i]=1
      jobs_tell "${jobs_bg_name[$i]} (in the background) done in $(jobs_duration $((EPOCHSECONDS - jobs_bg_start[$i])))"
      continue
    fi
    if [ -n "$rc" ]; then
      if [ -s "$jobs_dir/failed" ]; then
        { read -r name; read -r why; } <"$jobs_dir/failed"
      else
        name=${jobs_bg_name[$i]} why="failed (status $rc)"
      fi
    elif [ $((EPOCHSECONDS - jobs_bg_start[$i])) -ge "${jobs_bg_limit[$i]}" ]; then
      name=${jobs_bg_name[$i]} why="passed its deadline of $(jobs_duration "${jobs_bg_limit[$i]}") and was ended"
      jobs_end_tree "${jobs_bg_pid[$i]}"
      jobs_record "$name" "${jobs_bg_start[$i]}" "past its deadline" background
    else
      continue
    fi
    jobs_bg_done[$i]=1
    if [ -n "$jobs_fg_pid" ]; then
      jobs_end_tree "$jobs_fg_pid"
      jobs_record "$jobs_fg_name" "$jobs_fg_start" "ended unfinished"
      jobs_fg_pid=
    fi
    echo "---- the log of ${jobs_bg_name[$i]}, ${jobs_bg_log[$i]}:" >&2
    cat "${jobs_bg_log[$i]}" >&2 || true
    echo "---- end of ${jobs_bg_log[$i]}" >&2
    jobs_fail "$name" "$why (in the background; its log: ${jobs_bg_log[$i]})"
  done
}

step() {
  local name=$1 limit=$2 start=$EPOCHSECONDS pid status rc where=
  shift 2
  [ "$BASHPID" = "$jobs_main" ] || where=background
  rc=$(mktemp "$jobs_dir/rc.XXXXXX")
  jobs_watch
  jobs_last=$name
  [ -n "$where" ] || jobs_tell "$name ..."
  ( trap 'status=$?; times >"$rc.cpu"; echo $status >"$rc"' EXIT; "$@"; exit $? ) &
  pid=$!
  [ -n "$where" ] || jobs_fg_pid=$pid jobs_fg_name=$name jobs_fg_start=$start
  until [ -s "$rc" ]; do
    jobs_watch
    if [ $((EPOCHSECONDS - start)) -ge "$limit" ]; then
      jobs_end_tree "$pid"
      jobs_fg_pid=
      jobs_record "$name" "$start" "past its deadline" "$where"
      jobs_fail "$name" "passed its deadline of $(jobs_duration "$limit") and was ended"
    fi
    # Gone without a word (killed from outside, with its shell).
    kill -0 "$pid" 2>/dev/null || [ -s "$rc" ] || echo 255 >"$rc"
    sleep 0.5
  done
  wait "$pid" 2>/dev/null || true
  jobs_fg_pid=
  status=$(cat "$rc")
  if [ "$status" != 0 ]; then
    jobs_record "$name" "$start" "failed" "$where" "$(jobs_cpu "$rc.cpu")"
    jobs_fail "$name" "failed (status $status)"
  fi
  jobs_record "$name" "$start" "passed" "$where" "$(jobs_cpu "$rc.cpu")"
  jobs_tell "$name${where:+ (in the background)} took $(jobs_duration $((EPOCHSECONDS - start)))"
}

background() {
  local name=$1 limit=$2 log=$3 i=${#jobs_bg_name[@]}
  shift 3
  jobs_bg_name[$i]=$name jobs_bg_limit[$i]=$limit jobs_bg_log[$i]=$log jobs_bg_start[$i]=$EPOCHSECONDS
  jobs_bg_done[$i]=
  (
    trap 'echo $? >"$jobs_dir/bg'"$i"'.rc"' EXIT
    renice -n 19 -p "$BASHPID" >/dev/null
    "$@"
    exit $?
  ) >"$log" 2>&1 &
  jobs_bg_pid[$i]=$!
  jobs_tell "$name: started in the background (log: $log)"
}

wait_for() {
  local i start=$EPOCHSECONDS
  for i in "${!jobs_bg_name[@]}"; do
    [ "${jobs_bg_name[$i]}" = "$1" ] || continue
    jobs_last="waiting for $1"
    until [ -n "${jobs_bg_done[$i]}" ]; do
      jobs_watch
      sleep 0.5
    done
    jobs_record "waiting for $1" "$start" passed
    return 0
  done
  jobs_fail "waiting for $1" "found no such background"
}

jobs_end() {
  local status=$1 i start took outcome name where
  [ -z "$jobs_fg_pid" ] || jobs_end_tree "$jobs_fg_pid"
  for i in "${!jobs_bg_name[@]}"; do
    [ -n "${jobs_bg_done[$i]}" ] || jobs_end_tree "${jobs_bg_pid[$i]}"
  done
  if [ "$status" = 0 ]; then
    jobs_tell "the run passed in $(jobs_duration $((EPOCHSECONDS - jobs_started))); its steps:"
  else
    [ -n "$jobs_failed" ] || jobs_failed="a command after the step \"${jobs_last:-(none)}\" (status $status)"
    jobs_tell "the run FAILED at $jobs_failed after $(jobs_duration $((EPOCHSECONDS - jobs_started))); its steps:"
  fi
  sort -n "$jobs_dir/times" | while IFS='|' read -r start took name outcome where cpu; do
    printf '%s:   %11s  %-18s  %s%s%s\n' "$jobs_say" "$(jobs_duration "$took")" \
      "${cpu:+(CPU $(jobs_duration "$cpu"))}" "$name" \
      "${where:+ (in the background, from $(jobs_duration $((start - jobs_started))))}" \
      "$([ "$outcome" = passed ] || echo ": $outcome")" >&"$jobs_err"
  done
}
