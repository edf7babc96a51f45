#!/usr/bin/env bash
# The series job on the command line, end to end: the real program (vorn, or VORN.exe under Wine)
# with the stand-in reader and the simulated hand laying tags on it.
#   check_series_job.sh linux PROGRAM STANDIN_FOLDER HAND
#   check_series_job.sh wine PROGRAM MF1.DLL HAND
# A job of 3 tags ends with 0 and leaves exactly its three numbers in the stand-in's journal;
# on Linux, a running job stopped by SIGTERM or SIGINT ends with 1 after its summary. (Wine 8
# delivers neither a SIGINT nor a console's Ctrl+C event to a windowed program's console handler,
# so VORN.exe's Ctrl+C is not tried here.) Waits are on conditions; the deadlines only keep a hung
# program from hanging the test.
set -uo pipefail
set -m  # background jobs in a process group of their own, which keeps SIGINT for them

platform=$1 program=$2 standin=$3 hand=$4
work=$(mktemp -d)
hand_pid=""
program_pid=""
cleanup() {
    [ -n "$program_pid" ] && kill -KILL "$program_pid" 2>/dev/null
    [ -n "$hand_pid" ] && kill "$hand_pid" 2>/dev/null && wait "$hand_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "$0")/check_helpers.sh"

# Paths as the program sees them: under Wine, the Unix files are on drive Z:.
host() { if [ "$platform" = wine ]; then echo "Z:$1"; else echo "$1"; fi; }
if [ "$platform" = wine ]; then
    # The stand-in beside the program, where VORN.exe looks for MF1.dll first.
    mkdir "$work/program"
    cp "$program" "$standin" "$work/program/"
    run=(wine "$work/program/$(basename "$program")")
else
    export LD_LIBRARY_PATH="$standin"
    run=("$program")
fi
export MF1_STANDIN_STATE MF1_STANDIN_JOURNAL VORN_REGISTER
export MF1_STANDIN_DELAY_MS=5

wrote_one() { [ -n "$(written_numbers "$work/$1/journal.txt")" ]; }

# A fresh stand-in, register and hand for one run: $1 names it.
start() {
    mkdir "$work/$1"
    echo none >"$work/$1/tag.txt"
    MF1_STANDIN_STATE=$(host "$work/$1/tag.txt")
    MF1_STANDIN_JOURNAL=$(host "$work/$1/journal.txt")
    VORN_REGISTER=$(host "$work/$1/register.sqlite3")
    "$hand" --state "$work/$1/tag.txt" --every 300 --off-after-write 100 >"$work/$1/hand.txt" &
    hand_pid=$!
}
stop_hand() {
    kill "$hand_pid" && wait "$hand_pid"
    hand_pid=""
}

# 1. Three tags, from a number near the top of the range.
start whole
timeout 300 "${run[@]}" --series 4000000000 --count 3 >"$work/whole/out.txt" 2>"$work/whole/err.txt"
code=$?
stop_hand
[ "$code" = 0 ] || fail "a job of 3 tags exited with $code"
numbers=$(written_numbers "$work/whole/journal.txt" | tr '\n' ' ')
[ "$numbers" = "EE6B2800 EE6B2801 EE6B2802 " ] ||
    fail "the journal's writes are '$numbers', not 4000000000 to 4000000002"
tr -d '\r' <"$work/whole/out.txt" | grep -q "^Done: 3 written, 0 failed, 0 skipped" ||
    fail "no summary of 3 written"
[ "$(cat "$work/whole/tag.txt")" = none ] || fail "the hand left a tag on the reader"

# 2. A running job of 50 stopped after its first tag.
signals=()
[ "$platform" = linux ] && signals=(TERM INT)
for signal in "${signals[@]}"; do
    start "stop-$signal"
    "${run[@]}" --series 1 --count 50 >"$work/stop-$signal/out.txt" 2>"$work/stop-$signal/err.txt" &
    program_pid=$!
    if ! wait_for wrote_one "stop-$signal"; then
        fail "SIG$signal: the job wrote nothing"
    fi
    kill -"$signal" "$program_pid"
    # A stop that is not taken shows as a job that goes on to the end or hangs: the deadline ends it.
    wait_for sh -c "! kill -0 $program_pid 2>/dev/null" || kill -KILL "$program_pid"
    wait "$program_pid"
    code=$?
    program_pid=""
    stop_hand
    [ "$code" = 1 ] || fail "SIG$signal: exit status $code, not 1"
    tr -d '\r' <"$work/stop-$signal/out.txt" | grep -Eq "^Stopped: [1-9][0-9]* written" ||
        fail "SIG$signal: no summary of a stopped job: $(cat "$work/stop-$signal/out.txt")"
done

if [ "$failures" != 0 ]; then
    echo "--- last output:" >&2
    tail -n 5 "$work"/*/out.txt "$work"/*/err.txt >&2
    exit 1
fi
echo "series job: every check passed ($platform)"
