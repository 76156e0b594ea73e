#!/usr/bin/env bash
# Checks that every tracked C++ file is laid out as .clang-format says, and fails listing those that
# are not. `check-format.sh --diff` also prints what clang-format would change. To reformat:
#   git ls-files -z '*.cpp' '*.hpp' '*.h' '*.cc' | xargs -0 clang-format -i
# The style is tuned to clang-format 14 (Debian 12, package clang-format); CLANG_FORMAT names
# another binary.
set -euo pipefail
cd "$(dirname "$0")/.."

format=${CLANG_FORMAT:-clang-format}
if ! command -v "$format" > /dev/null 2>&1; then
  echo "check-format.sh: $format not found; install the Debian package clang-format" >&2
  echo "  sudo apt-get install --no-install-recommends clang-format" >&2
  exit 1
fi
if [[ ! -f .clang-format ]]; then
  echo "check-format.sh: no .clang-format at the top of the tree" >&2
  exit 1
fi
version=$("$format" --version)
# Another major version lays out some constructs differently: its verdict would say nothing of
# the code, so the check is skipped there rather than failed.
if [[ ! $version =~ version\ 14\. ]]; then
  echo "check-format.sh: skipped: the style is tuned to clang-format 14; this is: $version"
  exit 0
fi

show_diff=false
[[ ${1:-} == --diff ]] && show_diff=true

# The tracked files: a folder that is not a git checkout has no list to check against.
if ! git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  echo "check-format.sh: not a git checkout; the files to check are the tracked ones" >&2
  exit 1
fi
mapfile -d '' files < <(git ls-files -z '*.cpp' '*.hpp' '*.h' '*.cc')
if ((${#files[@]} == 0)); then
  echo "check-format.sh: git lists no C++ files" >&2
  exit 1
fi
differ=()
for f in "${files[@]}"; do
  if ! "$format" --style=file --fallback-style=none "$f" | cmp -s - "$f"; then
    differ+=("$f")
    if $show_diff; then
      "$format" --style=file --fallback-style=none "$f" | diff -u --label "$f" --label "$f (formatted)" "$f" - || true
    fi
  fi
done

if ((${#differ[@]} > 0)); then
  echo "check-format.sh: ${#differ[@]} of ${#files[@]} C++ files are not formatted as .clang-format says:"
  printf '  %s\n' "${differ[@]}"
  echo "See the changes with scripts/check-format.sh --diff; apply them with clang-format -i FILE..."
  exit 1
fi
echo "check-format.sh: all ${#files[@]} C++ files formatted as .clang-format says"
