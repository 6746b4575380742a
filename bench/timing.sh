# Helpers shared by the comparison scripts in this folder; sourced, not run.

now() { date +%s.%N; }

# Runs a command pinned to $cores, its output into $work/out.txt; prints its wall time in seconds.
timed() {
    local start end
    start=$(now)
    taskset -c "$cores" "$@" >"$work/out.txt" 2>"$work/err.txt" || {
        echo "failed: $*" >&2
        cat "$work/err.txt" >&2
        return 1
    }
    end=$(now)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}

# Best (least) and median of numbers given as arguments, as "best median".
stats() {
    printf '%s\n' "$@" | sort -g |
        awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f %.3f\n", v[1], m }'
}

# One line: a label, then best and median of its times in seconds.
report() { # label times...
    local label="$1" best median
    shift
    read -r best median < <(stats "$@")
    printf '%-52s best %8.3f s  median %8.3f s\n' "$label" "$best" "$median"
}

# The ratio of two lists' best and medians: "best-ratio / median-ratio".
ratio() { # "times of a" "times of b"
    local ab am bb bm
    read -r ab am < <(stats $1)
    read -r bb bm < <(stats $2)
    awk -v ab="$ab" -v am="$am" -v bb="$bb" -v bm="$bm" 'BEGIN { printf "%.2f (best) / %.2f (median)\n", ab / bb, am / bm }'
}
