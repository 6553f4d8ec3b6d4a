# Thin entry points; the work is in tools/ and in each project's own build.
SHELL := /bin/bash
.DEFAULT_GOAL := run
SHELL_BUILD := web/shell/build

.PHONY: run test check build build-web build-shell bench clean bootstrap
.PHONY: windows

bootstrap:
	@tools/bootstrap

build-web:
	@cd web && npm run --silent build

build-shell: build-web
	@cmake -S web/shell -B $(SHELL_BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(SHELL_BUILD) -j2

build: bootstrap build-shell

run: bootstrap build
	@tools/run

# The Windows tree (kelva.exe, the installer, the tests run under Wine) is built here, with the
# rest, so that the suites only run tests.
test: bootstrap build
	@tools/build-windows
	@tools/run-tests

# Lint and the three unit suites (shell, client, development backend): about a minute, no Wine,
# no display. `tools/run-tests SUITE...` runs any other choice of suites.
check: bootstrap build
	@tools/run-tests lint shell-unit web-unit devbackend

# kelva.exe for 64-bit Windows (mingw-w64 cross build), with WebView2Loader.dll beside it,
# and the per-user installer kelva-setup.exe.
windows: bootstrap build-web
	@tools/build-windows kelva kelva_setup

# Every benchmark; a failed one is named at the end and fails the target.
bench: bootstrap build
	@tools/run-benches

clean:
	rm -rf web/dist $(SHELL_BUILD) web/test-results web/playwright-report
	rm -rf web/shell/build-windows

# Pictures of every screen in both themes into docs/screenshots (not part of `make test`).
.PHONY: screenshots
screenshots: bootstrap build-web
	@cd web && KELVA_SCREENSHOTS=../docs/screenshots npx playwright test e2e/screens.spec.ts

# Every fuzz target (the shell's libFuzzer targets, the client's properties, the development
# backend's), a minute each by default (FUZZ_SECONDS=N to change).
.PHONY: fuzz
fuzz: bootstrap
	@tools/fuzz $(or $(FUZZ_SECONDS),60)
