# SPDX-License-Identifier: GPL-3.0-or-later
# Thin wrapper over the CMake presets. Each target installs what it needs
# first (scripts/install-deps.sh): deps-run what building and starting the
# program needs, deps that and what the tests, benchmarks and fuzz targets need.
.PHONY: deps deps-run build test test-windows windows run bench fuzz clean

deps:
	@scripts/install-deps.sh test

deps-run:
	@scripts/install-deps.sh run

build: deps
	@cmake --preset debug >/dev/null
	@cmake --build --preset debug

test: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan
	@ctest --preset asan -j2

# The tests built for Windows, run under Wine: the core and the network
# layer, and once `make windows` has built Qt for Windows, everything.
test-windows:
	@scripts/test-windows.sh

# corvinel.exe and corvinel-cli.exe for Windows, in a folder, a .zip and an
# installer under build/windows-app/package/. The first run builds Qt for
# Windows (about 22 minutes on two cores), later ones reuse it.
windows:
	@scripts/windows-package.sh

# Only the program, from a release build without the tests, which need
# neither be built nor have their packages installed to start it.
run: deps-run
	@cmake --preset release >/dev/null
	@cmake --build --preset release --target corvinel
	@scripts/run.sh build/release/app/corvinel

# The micro-benchmarks, then whole processes: one conversion's retrievals
# against curl, and start-up against a bare Qt window (see bench/README.md).
BENCH_RUNS ?= 15
bench: deps
	@cmake --preset bench >/dev/null
	@cmake --build --preset bench --target corvinel_bench corvinel_bench_process corvinel_bench_conversion \
		corvinel_bench_bare_window corvinel
	@build/bench/bench/corvinel_bench $(BENCH_ARGS)
	@build/bench/bench/corvinel_bench_process fetch $(BENCH_RUNS) build/bench/bench/corvinel_bench_conversion
	@build/bench/bench/corvinel_bench_process startup $(BENCH_RUNS) build/bench/app/corvinel \
		build/bench/bench/corvinel_bench_bare_window

# Every fuzz target for FUZZ_SECONDS (default 60) each, or to FUZZ_RUNS
# executions; see scripts/fuzz.sh.
fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz --target corvinel_fuzzers
	@scripts/fuzz.sh build/fuzz

clean:
	rm -rf build
