# Sourced by the end-to-end checks of the real programs (check_*.sh): counting failures,
# waiting on a condition, and reading what a stand-in reader's journal says was written.

failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# Waits until the command succeeds; false after a minute. The deadline only keeps a hung program
# from hanging the check.
wait_for() {
    for _ in $(seq 1200); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}

# The B3..B0 of each successful MF_Write in a stand-in's journal ($1), one a line, in hex; nothing
# before the journal exists.
written_numbers() {
    tr -d '\r' <"$1" 2>/dev/null | awk '$1 == "MF_Write" && $NF == "0" { print $8 $9 $10 $11 }'
}
