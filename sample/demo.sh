#!/bin/sh
# Copy the sample pairs to a scratch folder and rename them there,
# showing the names before and after.
#
#   demo.sh RENPAIRS SCRATCH
set -eu
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$2"
mkdir -p "$2"
cp "$here"/*.in "$here"/*.ans "$2"
cd "$2"
echo "in $2, before:"
ls -AC
echo "echo 3 | renpairs"
echo 3 | "$1"
echo "after:"
ls -AC
