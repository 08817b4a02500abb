# Sourced by the shell tests that run in one of the build tree's Wine
# prefixes (its wineserver running):
#   . prefix-test.sh NAME BUILD_DIR win32|win64
# Sets run and env_file (the prefix's runner and environment),
# program_files_dir (the 32-bit programs' Program Files there) and
# program_files (its Windows path), drive_c, maker (Program Files\Quenlo,
# which uninstall leaves) with maker_was_there, so that a test that made it
# takes it away again; problems, with fail and windows_path.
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
