#!/bin/sh
# Shows each tool at work on a real example.
# Usage: scripts/demo.sh BUILD_DIR   (the tools are in BUILD_DIR/bin)
set -eu

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build=$1
bin=$build/bin
work=$(mktemp -d)
new=  # the HTML page while it is written, at the end
trap 'rm -rf "$work"; [ -z "$new" ] || rm -f "$new"' EXIT INT TERM

# A program that writes to both streams, leaves a line without its line feed, and exits 3.
cat > "$work/chatty" <<'SH'
#!/bin/sh
echo "starting up"
echo "a warning on standard error" >&2
printf 'a Windows line\r\n'
printf 'no line feed at the end'
exit 3
SH
chmod +x "$work/chatty"

echo "== stream-chronicle: every line stamped, each stream to its own =="
status=0
"$bin/stream-chronicle" "$work/chatty" >"$work/out" 2>"$work/err" || status=$?
echo "-- standard output:"; sed 's/^/  /' "$work/out"
echo "-- standard error:";  sed 's/^/  /' "$work/err"
echo "-- exit status: $status (the program's own)"
echo

echo "== task-chronicle: the same for a job, with the PID report and the job files =="
mkdir "$work/job"
# The caller's side: descriptor 3 goes into a file here; a job runner would read a pipe.
status=0
"$bin/task-chronicle" "$work/job" sh -c 'echo "job $$ at work"; echo "job error" >&2; exit 7' \
  3>"$work/pids" >"$work/out" 2>"$work/err" || status=$?
echo "-- PID report on descriptor 3 ($(wc -c <"$work/pids") bytes, two big-endian 64-bit integers):"
od -An -t x1 "$work/pids" | sed 's/^/ /'
set -- $(od -An -t u1 -v "$work/pids" | tr -s ' \n' ' ')
tool=0; job=0; i=0
for byte in "$@"; do
  if [ $i -lt 8 ]; then tool=$((tool * 256 + byte)); else job=$((job * 256 + byte)); fi
  i=$((i + 1))
done
echo "  tool PID $tool, job PID $job"
echo "-- standard output:"; sed 's/^/  /' "$work/out"
echo "-- standard error:";  sed 's/^/  /' "$work/err"
echo "-- job.stdout:"; sed 's/^/  /' "$work/job/job.stdout"
echo "-- job.stderr:"; sed 's/^/  /' "$work/job/job.stderr"
echo "-- exit status: $status (the job's own)"
echo

"$(dirname "$0")/demo-sealed-exec.sh" "$build"

echo
echo "== chronicle-view: the task-chronicle job's record above, as one timeline =="
echo "-- merged in time order, each line marked with its stream:"
"$bin/chronicle-view" "$work/job" | sed 's/^/  /'
echo "-- the same with --time=elapsed:"
"$bin/chronicle-view" --time=elapsed "$work/job" | sed 's/^/  /'
echo "-- and as JSON lines for a log pipeline (--json):"
"$bin/chronicle-view" --json "$work/job" | sed 's/^/  /'
# The page stays after the demo, for opening in a browser: in the build tree, the caller's own,
# never at a fixed path of a shared folder where another user's run or link could be waiting. It
# is written beside its place and renamed into it, so a link there is replaced, not followed.
mkdir -p "$build/demo"
page=$(cd "$build/demo" && pwd)/chronicle-demo.html
new=$(mktemp "$build/demo/.chronicle-demo.XXXXXX")
"$bin/chronicle-view" --output=html "$work/job" >"$new"
mv -f "$new" "$page"
echo "-- and as one page for a browser (--output=html): $page"
