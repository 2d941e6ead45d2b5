#!/bin/bash
# The two programs stand side by side over platform/: the door's folders
# never include doordrv/, and doordrv never includes the door's folders.
# Rigs and benchmarks that join them live in testing/testbridge/ and bench/.
#   usage: check_layers.sh SOURCE_ROOT
# Lists every include that crosses and exits 1 if there is one; then prints
# the graph it checked: each module (a folder with its own CMakeLists.txt, or
# a top-level folder) and the modules its includes reach, those only its
# tests and fakes reach in brackets.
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

# The module a path of the tree belongs to: its nearest folder with a
# CMakeLists.txt of its own, else its top-level folder.
module_of() {
  local d=${1%/*}
  while [[ $d == */* || -n $d ]]; do
    [ -f "$root/$d/CMakeLists.txt" ] && { echo "$d"; return; }
    [[ $d == */* ]] || break
    d=${d%/*}
  done
  echo "${1%%/*}"
}

# Prints "module: reached... [reached by tests only...]", one line a module.
print_graph() {
  local -A code=() tests=() modules=()
  local file line target from to
  while IFS=: read -r file line; do
    [[ $line =~ [\"\<]([^\">]*)[\"\>] ]] || continue
    target=${BASH_REMATCH[1]}
    [ -d "$root/${target%%/*}" ] || continue  # a system or library header
    from=$(module_of "$file")
    to=$(module_of "$target")
    modules[$from]=1
    [ "$from" = "$to" ] && continue
    if [[ $file =~ _(test|fake)\.(cc|h)$ ]]; then
      tests[$from]+=" $to"
    else
      code[$from]+=" $to"
    fi
  done < <(cd "$root" && grep -rE --include='*.cc' --include='*.h' "$include" \
             --exclude-dir=build --exclude-dir=.git . | sed 's|^\./||')
  local m reached extra
  for m in $(printf '%s\n' "${!modules[@]}" | sort); do
    reached=$(tr ' ' '\n' <<<"${code[$m]:-}" | sort -u | xargs)
    extra=$(tr ' ' '\n' <<<"${tests[$m]:-}" | sort -u | grep -vxF -f <(tr ' ' '\n' <<<"$reached" | grep .) | xargs)
    echo "  $m: ${reached:-(nothing)}${extra:+ [$extra]}"
  done
}

if [ "$found" -ne 0 ]; then
  echo "check_layers: the lines above cross between the door and doordrv" >&2
  exit 1
fi
echo "check_layers: no include crosses between the door and doordrv"
echo "check_layers: each module and the modules its includes reach ([only its tests and fakes]):"
print_graph
