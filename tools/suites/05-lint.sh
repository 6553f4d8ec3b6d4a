# Formatting and lint: the client (Biome) and its type checking, the shell's C++ (clang-format),
# the Python code (black, flake8). Each check says how many files it covered.
source tools/suite-lib.sh
ok=0; bad=0
# usage: check NAME FILE_COUNT COMMAND...
check() {
  local name=$1 count=$2
  shift 2
  if "$@"; then
    ok=$((ok + 1)); echo "lint: $name: $count files clean"
  else
    bad=$((bad + 1)); echo "lint: $name: FAILED ($count files)"
  fi
}
client_files=$(git ls-files 'web/*.ts' 'web/*.tsx' 'web/*.json' 'web/*.css' | grep -vc '^web/shell/')
check "biome" "$client_files" bash -c 'cd web && npx biome check .'
check "tsc" "$(git ls-files 'web/src/*.ts' 'web/src/*.tsx' | wc -l)" bash -c 'cd web && npx tsc --noEmit'
if [[ -d web/shell/src ]]; then
  mapfile -t cpp < <(find web/shell/src web/shell/tests -name "*.cpp" -o -name "*.h")
  check "clang-format" "${#cpp[@]}" clang-format --dry-run --Werror "${cpp[@]}"
fi
mapfile -t py < <(git ls-files '*.py')
check "black" "${#py[@]}" black --check --quiet "${py[@]}"
check "flake8" "${#py[@]}" flake8 "${py[@]}"
echo "lint $ok $bad" >>"$KELVA_TALLY"
[[ $bad -eq 0 ]]
