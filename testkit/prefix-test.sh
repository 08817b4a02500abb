# Sourced by the shell tests that run in one of the build tree's Wine
# prefixes (its wineserver running):
#   . prefix-test.sh NAME BUILD_DIR win32|win64
# Sets run and env_file (the prefix's runner and environment),
# program_files_dir (the 32-bit programs' Program Files there) and
# program_files (its Windows path), drive_c, maker (Program Files\Quenlo,
# which uninstall leaves) with maker_was_there, so that a test that made it
# takes it away again; problems, with fail and windows_path; start_tool and
# expect_tool_closed (below).
case $3 in
    win32) run="$2/wine-run"; env_file="$2/wine-env.sh"; program_files_dir='Program Files' ;;
    win64) run="$2/wine64-run"; env_file="$2/wine64-env.sh"; program_files_dir='Program Files (x86)' ;;
    *) echo "$1: no prefix kind $3"; exit 2 ;;
esac
program_files="C:\\$program_files_dir"
drive_c="$( . "$env_file" && echo "$WINEPREFIX")/drive_c"
maker="$drive_c/$program_files_dir/Quenlo"
maker_was_there=0
[ -d "$maker" ] && maker_was_there=1
problems=0
fail() { echo "FAIL: $*"; problems=1; }
windows_path() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

# start_tool EXE: starts the tool EXE with the window title $name and waits
# until the sourcing test's status function shows its window; tool is its
# process. expect_tool_closed CASE: that process ends within 5 seconds.
tool=""
start_tool() {
    "$run" "$1" "$name" </dev/null >/dev/null 2>&1 &
    tool=$!
    for _ in $(seq 1 80); do
        grep -q "^Tool window \"$name\": open" <<<"$(status)" && return 0
        kill -0 "$tool" 2>/dev/null || break
        sleep 0.25
    done
    fail "the tool $1 did not open its window"
}
expect_tool_closed() {
    for _ in $(seq 1 50); do
        kill -0 "$tool" 2>/dev/null || return 0
        sleep 0.1
    done
    fail "$1: the tool is still running"
    kill "$tool" 2>/dev/null
}
