#!/bin/sh
# Shows sealed-exec at work: a throw-away key, two made-up values sealed with seal-value, an
# input document, and a child that shows what it received. A real child would never print its
# secrets; these are invented for the show.
# Usage: scripts/demo-sealed-exec.sh BUILD_DIR   (the tools are in BUILD_DIR/bin)
set -eu

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
bin=$1/bin
for tool in sealed-exec seal-value; do
  if [ ! -x "$bin/$tool" ]; then
    echo "$0: $bin/$tool is not built" >&2
    exit 2
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
umask 077

echo "== sealed-exec: secrets opened into a child's environment =="
head -c 32 /dev/urandom | base64 > "$work/key"
SEALED_EXEC_KEY_FILE=$work/key
export SEALED_EXEC_KEY_FILE

token=$(printf '%s' 'made-up-token-1234' | "$bin/seal-value")
password=$(printf '%s' 'correct horse battery staple' | "$bin/seal-value")
echo "sealed DEMO_TOKEN:    $token"
echo "sealed DEMO_PASSWORD: $password"

cat > "$work/document.json" <<JSON
{"Environment":[{"Name":"DEMO_TOKEN","Value":"$token"},{"Name":"DEMO_PASSWORD","Value":"$password"}],
 "Stdin":"a line for the child's standard input\n"}
JSON
echo "-- the child says:"
status=0
"$bin/sealed-exec" sh -c '
  echo "  DEMO_TOKEN=$DEMO_TOKEN"
  echo "  DEMO_PASSWORD=$DEMO_PASSWORD"
  echo "  stdin: $(cat)"
  exit 3' < "$work/document.json" || status=$?
echo "-- sealed-exec ended with the child's status: $status"

echo "-- an altered value is refused before any child starts:"
sed 's/"Value":"/"Value":"AAAA/' "$work/document.json" | "$bin/sealed-exec" sh -c 'echo never' 2>&1 | sed 's/^/  /' || true
exit 0
