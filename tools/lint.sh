#!/usr/bin/env bash
# The lint gate, one check a run; CTest runs each as a test of the label `lint`:
#   lint.sh format SOURCE_DIR          clang-format (.clang-format) would change no C or C++ source
#   lint.sh tidy SOURCE_DIR BUILD_DIR  clang-tidy (.clang-tidy) finds nothing in the product code
#                                      (src/), compiled as BUILD_DIR's compile_commands.json says
#   lint.sh shell SOURCE_DIR           shellcheck (.shellcheckrc) finds nothing in any shell script
#   lint.sh python SOURCE_DIR          pyflakes finds nothing in any Python
# The files are looked for when it runs, so a new file is checked without being listed anywhere.
set -euo pipefail

usage() {
  echo "usage: $0 format|tidy|shell|python SOURCE_DIR [BUILD_DIR]" >&2
  exit 2
}
(($# >= 2)) || usage
check=$1
cd "$2"

# Without its checker a check cannot run: it is skipped (77, CTest's SKIP_RETURN_CODE), saying so.
declare -A checker=([format]=clang-format [tidy]=clang-tidy [shell]=shellcheck [python]=pyflakes3)
if [[ -n "${checker[$check]:-}" ]] && ! command -v "${checker[$check]}" >/dev/null; then
  echo "lint $check: SKIPPED: ${checker[$check]} not installed (tools/setup.sh test installs it)"
  exit 77
fi

# Every file of the tree that is ours: what git knows of, committed or not yet (ignored files, such
# as build directories, left out); in a tree without git, everything but the usual build output.
our_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard
  else
    find . \( -name .git -o -name 'build*' -o -name 'obj-*' -o -path ./debian/numora \) -prune \
      -o -type f -printf '%P\0'
  fi
}

# files_matching REGEX: our files (that exist) whose path matches REGEX, into the array `files`.
files=()
files_matching() {
  local file
  files=()
  while IFS= read -r -d '' file; do
    if [[ -f "$file" && "$file" =~ $1 ]]; then files+=("$file"); fi
  done < <(our_files)
}

# scripts_in LANGUAGE_REGEX EXTENSION: files named *.EXTENSION, and files without an extension
# whose #! line names the language (.ci/run), into the array `files`.
scripts_in() {
  local file first found=()
  files_matching '.'
  for file in "${files[@]}"; do
    first=
    if [[ "${file##*/}" != *.* ]]; then read -r first <"$file" || true; fi
    if [[ "$file" == *."$2" || "$first" =~ ^\#!.*[/\ ]($1)$ ]]; then found+=("$file"); fi
  done
  files=("${found[@]}")
}

# Runs the checker on the files; fails, naming the checker, if it does, or if there is nothing to
# check (a gate that looks at nothing passes by mistake).
run_on_files() {  # run_on_files WHAT COMMAND...
  local what=$1
  shift
  if ((${#files[@]} == 0)); then
    echo "lint $check: no $what found" >&2
    exit 1
  fi
  echo "lint $check: ${#files[@]} $what"
  "$@" "${files[@]}"
}

case $check in
  format)
    files_matching '\.(c|cc|cpp|h|hpp)$'
    run_on_files "C and C++ sources" clang-format --dry-run --Werror
    ;;
  tidy)
    (($# == 3)) || usage
    build=$(cd "$3" && pwd)
    [[ -f "$build/compile_commands.json" ]] || { echo "no $build/compile_commands.json" >&2; exit 1; }
    files_matching '^src/.*\.(h|hpp|in)$'
    headers=("${files[@]}")
    files_matching '^src/.*\.(c|cc|cpp)$'
    ((${#files[@]} > 0)) || { echo "lint tidy: no sources in src/" >&2; exit 1; }
    # clang-tidy takes some ten seconds a source, most of it walking the toolkit's headers. A
    # source that passed is not checked again until it, a header of ours, the generated ones, the
    # compile commands, .clang-tidy or clang-tidy itself change: what each passed with is kept in
    # BUILD_DIR/lint-tidy/.
    stamps=$build/lint-tidy
    mkdir -p "$stamps"
    common=$({ clang-tidy --version; cat .clang-tidy "$build/compile_commands.json" \
      "${headers[@]}" "$build"/generated/*.hpp; } | sha256sum | cut -d' ' -f1)
    jobs=()
    for file in "${files[@]}"; do
      stamp=$stamps/${file//\//_}.ok
      key=$({ echo "$common"; cat "$file"; } | sha256sum | cut -d' ' -f1)
      [[ "$(cat "$stamp" 2>/dev/null)" == "$key" ]] || jobs+=("$build" "$file" "$stamp" "$key")
    done
    echo "lint tidy: ${#files[@]} sources in src/, $((${#jobs[@]} / 4)) changed since they" \
      "last passed, checked $(nproc) at a time"
    # The compiler's own warnings stay warnings here (the build decides about those); every
    # finding of the checks .clang-tidy enables is an error.
    tidy_one() {  # tidy_one BUILD FILE STAMP KEY
      local output status=0
      output=$(clang-tidy --quiet -p "$1" --warnings-as-errors='*' --extra-arg=-Wno-error "$2" \
        2>&1) || status=$?
      grep -v '^[0-9]* warnings\? generated\.$' <<<"$output" || true
      if ((status == 0)); then printf '%s\n' "$4" >"$3"; else echo "lint tidy: $2 fails"; fi
      return "$status"
    }
    export -f tidy_one
    if ((${#jobs[@]} > 0)); then
      # Niced: tests running beside it (CTest runs them in parallel) wait on windows with deadlines.
      printf '%s\0' "${jobs[@]}" | nice -n 10 xargs -0 -n 4 -P "$(nproc)" bash -c 'tidy_one "$@"' \
        tidy_one
    fi
    ;;
  shell)
    scripts_in 'sh|bash' sh
    run_on_files "shell scripts" shellcheck
    ;;
  python)
    scripts_in 'python3?' py
    run_on_files "Python files" pyflakes3
    ;;
  *) usage ;;
esac
