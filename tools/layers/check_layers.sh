#!/bin/bash
# The two programs stand side by side over platform/: the door's folders
# never include doordrv/, and doordrv never includes the door's folders.
# Rigs and benchmarks that join them live in tools/testbridge/ and bench/.
#   usage: check_layers.sh SOURCE_ROOT
# Lists every include that crosses and exits 1 if there is one.
set -u
root=${1:?usage: check_layers.sh SOURCE_ROOT}
door_folders=(callback terminal doorlink hostdata multitask)
include='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]'
found=0

# Prints the includes of the given roots in one folder's C++ files; true if
# there is one.  A folder that is not there has none; grep's own failure ends
# the check.
crossing() {
  local dir=$1
  shift
  [ -d "$root/$dir" ] || return 1
  local roots status
  roots=$(IFS='|'; echo "$*")
  (cd "$root" && grep -rnE --include='*.cc' --include='*.h' "$include($roots)/" "$dir")
  status=$?
  [ "$status" -le 1 ] || { echo "check_layers: grep failed in $root/$dir" >&2; exit 2; }
  return "$status"
}

for dir in "${door_folders[@]}"; do
  if crossing "$dir" doordrv; then found=1; fi
done
if crossing doordrv "${door_folders[@]}"; then found=1; fi

if [ "$found" -ne 0 ]; then
  echo "check_layers: the lines above cross between the door and doordrv" >&2
  exit 1
fi
echo "check_layers: no include crosses between the door and doordrv"
