#!/bin/bash
# The tree's layers, from the bottom: base/ (pure helpers, no seam, no OS),
# platform/ (the seams and their Linux code), the door's folders; doordrv/
# beside the door, over base and platform only; nodetool/ over the door's
# folders and doordrv's line.  Nothing shipped includes testing/: only tests
# and fakes (*_test.*, *_fake.*) may, and testing/, bench/ and fuzz/ may
# include everything.
#   usage: check_layers.sh SOURCE_ROOT
# Lists every include that breaks the layers and exits 1 if there is one;
# then prints the graph it checked: each module (a folder with its own
# CMakeLists.txt, or a top-level folder) and the modules its includes reach,
# those only its tests and fakes reach in brackets.
set -u
root=${1:?usage: check_layers.sh SOURCE_ROOT}
include='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]'
door='callback terminal doorlink hostdata multitask'
# The top-level folders a top-level folder's includes may reach; "*" is any.
declare -A may=(
  [base]="base"
  [platform]="base platform"
  [doordrv]="base platform doordrv"
  [nodetool]="base platform $door doordrv nodetool"
  [testing]="*" [bench]="*" [fuzz]="*"
)
for d in $door; do may[$d]="base platform $door"; done

# Every include of the tree's C++ files that names a folder of the tree or a
# layer, as FILE:LINE:TEXT.  grep's own failure ends the check.
tree_includes() {
  local out status
  out=$(cd "$root" && grep -rnE --include='*.cc' --include='*.h' "$include" \
          --exclude-dir=build --exclude-dir=.git --exclude-dir=node_modules .)
  status=$?
  [ "$status" -le 1 ] || { echo "check_layers: grep failed in $root" >&2; exit 2; }
  [ -n "$out" ] || return 0
  local file line text target
  while IFS=: read -r file line text; do
    [[ $text =~ [\"\<]([^\">]*)[\"\>] ]] || continue
    target=${BASH_REMATCH[1]}
    # A system or library header names no folder of the tree nor a layer.
    [[ $target == */* ]] || continue
    [[ -d "$root/${target%%/*}" || -n "${may[${target%%/*}]-}" ]] || continue
    echo "${file#./}:$line:$text"
  done <<<"$out"
}

found=0
while IFS= read -r hit; do
  file=${hit%%:*}
  text=${hit#*:*:}
  [[ $text =~ [\"\<]([^\">]*)[\"\>] ]] || continue
  target=${BASH_REMATCH[1]}
  from=${file%%/*}
  to=${target%%/*}
  allowed=${may[$from]-}
  if [ -z "$allowed" ]; then
    echo "$hit   ($from/ is in no layer: give it one in check_layers.sh)"
    found=1
    continue
  fi
  [ "$allowed" = "*" ] && continue
  [[ " $allowed " == *" $to "* ]] && continue
  [[ $to == testing && $file =~ _(test|fake)\.(cc|h)$ ]] && continue
  echo "$hit   ($from/ may include only: $allowed)"
  found=1
done < <(tree_includes)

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
  echo "check_layers: the includes above break the layers" >&2
  exit 1
fi
echo "check_layers: every include keeps to the layers"
echo "check_layers: each module and the modules its includes reach ([only its tests and fakes]):"
print_graph
