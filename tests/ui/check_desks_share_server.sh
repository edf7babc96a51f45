#!/usr/bin/env bash
# Desks sharing one register on a PostgreSQL server, end to end: the real programs (vorn, and
# VORN.exe under Wine) each with a stand-in reader and a simulated hand, all on the test server
# (VORN_TEST_POSTGRES names its cluster.env).
#   check_desks_share_server.sh HAND DESK...
# A DESK is linux,PROGRAM,STANDIN_FOLDER or wine,PROGRAM,MF1.DLL.
# 1. Every desk runs a series job over the same range at once, passing over the numbers another
#    desk took (--skip-taken): each number reaches exactly one tag, and the server holds each
#    once, with the desk that wrote it.
# 2. The server stops in the middle of the first desk's job: the job stops with the server named
#    and no tag is written without its record; started again once the server is back, it writes
#    the rest, and again each number reaches one tag.
set -uo pipefail

hand=$1
shift
desks=("$@")
for desk in "${desks[@]}"; do
    IFS=, read -r _ program _ <<<"$desk"
    [ -x "$program" ] || { echo "no program $program (build the native preset first)" >&2; exit 1; }
done
source "${VORN_TEST_POSTGRES:?the test server is not running}"
cluster_state=$(dirname "$VORN_TEST_POSTGRES")
cluster_script=$(dirname "$0")/../support/pg_cluster
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
    wait 2>/dev/null
    # The server is left running for the other tests, whatever happened here.
    [ -f "$work/halted" ] && bash "$cluster_script" resume "$cluster_state"
    rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "$0")/check_helpers.sh"

# A database of our own with the register in it, and a desk login that may only add and read.
database=vorn_desks_$$_$RANDOM
desk_login=desk_$$_$RANDOM
desk_password=desk-$RANDOM$RANDOM
owner_sql() {
    PGPASSFILE=$PG_PASSFILE "$PG_BIN_DIR/psql" -X -q -v ON_ERROR_STOP=1 -At \
        "host=$PG_HOST port=$PG_PORT user=$PG_OWNER dbname=${2:-$PG_DATABASE}" -c "$1"
}
owner_sql "CREATE DATABASE $database" || exit 1
first_linux=""
for desk in "${desks[@]}"; do
    IFS=, read -r platform program _ <<<"$desk"
    [ "$platform" = linux ] && [ -z "$first_linux" ] && first_linux=$program
done
PGPASSFILE=$PG_PASSFILE "${first_linux:?a Linux desk makes the register}" --init-register \
    "postgresql://$PG_OWNER@$PG_HOST:$PG_PORT/$database" >/dev/null || exit 1
owner_sql "CREATE ROLE $desk_login LOGIN PASSWORD '$desk_password' IN ROLE vorn_desk" || exit 1
# The desks' password file, as PostgreSQL's conventions have it; Wine's programs read it through
# the ODBC driver's libpq, which sees this environment.
(
    umask 077
    echo "$PG_HOST:$PG_PORT:$database:$desk_login:$desk_password" >"$work/pgpass"
)
export PGPASSFILE=$work/pgpass
export VORN_REGISTER="postgresql://$desk_login@$PG_HOST:$PG_PORT/$database"
export MF1_STANDIN_DELAY_MS=5

# The numbers a stand-in's journal says were written, in decimal as the register keeps them.
written_decimal() {
    local hex
    written_numbers "$1" | while read -r hex; do echo $((16#$hex)); done
}
register_numbers() {
    owner_sql "SELECT a.number32 FROM vorn.attempts a JOIN vorn.outcomes o ON o.attempt = a.id
               WHERE o.may_be_on_tag = 1 ORDER BY 1" "$database"
}

# Starts desk $1 (an index into desks) on run $2 with the series arguments that follow.
start_desk() {
    local index=$1 run=$2
    shift 2
    local platform program standin folder=$work/$run/desk$index
    IFS=, read -r platform program standin <<<"${desks[$index]}"
    mkdir -p "$folder"
    echo none >"$folder/tag.txt"
    local state=$folder/tag.txt journal=$folder/journal.txt
    local command=("$program")
    if [ "$platform" = wine ]; then
        mkdir "$folder/program"
        cp "$program" "$standin" "$folder/program/"
        command=(wine "$folder/program/$(basename "$program")")
        state=Z:$state
        journal=Z:$journal
    fi
    "$hand" --state "$folder/tag.txt" --every 150 --off-after-write 50 >"$folder/hand.txt" &
    pids+=($!)
    echo $! >"$folder/hand.pid"
    (
        [ "$platform" = linux ] && export LD_LIBRARY_PATH=$standin
        export MF1_STANDIN_STATE=$state MF1_STANDIN_JOURNAL=$journal VORN_DESK=desk$index
        exec timeout 600 "${command[@]}" --series "$@" >"$folder/out.txt" 2>"$folder/err.txt"
    ) &
    pids+=($!)
    echo $! >"$folder/program.pid"
}
# Waits for desk $1's program on run $2; its exit status.
finish_desk() {
    local folder=$work/$2/desk$1
    wait "$(cat "$folder/program.pid")"
    local code=$?
    kill "$(cat "$folder/hand.pid")" 2>/dev/null
    wait "$(cat "$folder/hand.pid")" 2>/dev/null
    return $code
}
# Every number from $1, $2 of them, in the journals of the runs that follow exactly once.
check_each_once() {
    local first=$1 count=$2 run numbers
    shift 2
    numbers=$(for run in "$@"; do
        for journal in "$work/$run"/desk*/journal.txt; do written_decimal "$journal"; done
    done | sort -n)
    local expected
    expected=$(seq "$first" $((first + count - 1)))
    [ "$numbers" = "$expected" ] || fail "$*: the tags written are not each number once:" \
        "$(echo "$numbers" | uniq -d | head -5 | tr '\n' ' ') twice;" \
        "$(comm -13 <(echo "$numbers") <(echo "$expected") | head -5 | tr '\n' ' ') never"
}

# 1. Every desk on one range at once.
first=7000
count=${VORN_TEST_DESK_RANGE:-200}
for index in "${!desks[@]}"; do
    start_desk "$index" race "$first" --count "$count" --skip-taken
done
for index in "${!desks[@]}"; do
    finish_desk "$index" race || fail "desk $index (${desks[$index]%%,*}) exited with $?:" \
        "$(tail -n 3 "$work/race/desk$index/err.txt")"
    [ -n "$(written_numbers "$work/race/desk$index/journal.txt")" ] ||
        fail "desk $index wrote no tag: the race was not one"
done
check_each_once "$first" "$count" race
registered=$(register_numbers | awk -v f="$first" -v c="$count" '$1 >= f && $1 < f + c')
[ "$registered" = "$(seq "$first" $((first + count - 1)))" ] ||
    fail "the server does not hold each number of the race once"
desks_seen=$(owner_sql "SELECT count(DISTINCT desk) FROM vorn.attempts" "$database")
[ "$desks_seen" = "${#desks[@]}" ] || fail "the records name $desks_seen desks, not ${#desks[@]}"

# 2. The server stops under the first desk's job, and comes back.
first=9000
count=30
start_desk 0 away "$first" --count "$count"
wait_for sh -c "[ \$(grep -c '^MF_Write' '$work/away/desk0/journal.txt' 2>/dev/null || echo 0) -ge 5 ]" ||
    fail "the job wrote nothing before the server stopped"
touch "$work/halted"
bash "$cluster_script" halt "$cluster_state" || fail "the server did not stop"
finish_desk 0 away
code=$?
[ "$code" = 1 ] || fail "with the server away, the job exited with $code, not 1"
grep -q "$PG_HOST:$PG_PORT/$database" "$work/away/desk0/err.txt" ||
    fail "the job's message does not name the server: $(cat "$work/away/desk0/err.txt")"
bash "$cluster_script" resume "$cluster_state" || fail "the server did not start again"
rm -f "$work/halted"
# No tag was written without its attempt on the server.
on_tags=$(written_decimal "$work/away/desk0/journal.txt" | sort -n)
attempted=$(owner_sql "SELECT number32 FROM vorn.attempts WHERE number32 >= $first ORDER BY 1" \
    "$database")
[ -z "$(comm -23 <(echo "$on_tags") <(echo "$attempted"))" ] ||
    fail "tags were written without a record on the server"
start_desk 0 back "$first" --count "$count" --skip-taken
finish_desk 0 back || fail "after the server came back, the job exited with $?"
check_each_once "$first" "$count" away back

if [ "$failures" != 0 ]; then
    echo "--- last output:" >&2
    tail -n 5 "$work"/*/desk*/out.txt "$work"/*/desk*/err.txt >&2
    exit 1
fi
echo "desks sharing a server: every check passed (${#desks[@]} desks)"
