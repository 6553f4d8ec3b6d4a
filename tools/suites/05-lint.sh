# Formatting and lint of the client (Biome) and type checking; the shell's clang-format check joins here.
source tools/suite-lib.sh
ok=0; bad=0
check() { if "$@"; then ok=$((ok + 1)); else bad=$((bad + 1)); fi; }
check bash -c 'cd web && npx biome check .'
check bash -c 'cd web && npx tsc --noEmit'
if [[ -d web/shell/src ]]; then
  check bash -c 'find web/shell/src web/shell/tests -name "*.cpp" -o -name "*.h" | xargs -r clang-format --dry-run --Werror'
fi
echo "lint 0 $bad" >>"$KELVA_TALLY"
[[ $bad -eq 0 ]]
