# Thin wrapper over the CMake presets.
.PHONY: deps build test run bench clean

deps:
	@scripts/install-deps.sh

build: deps
	@cmake --preset debug >/dev/null
	@cmake --build --preset debug

test: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan
	@ctest --preset asan -j2

# Only the program: the tests are not needed to start it.
run: deps
	@cmake --preset debug >/dev/null
	@cmake --build --preset debug --target corvinel
	@scripts/run.sh build/debug/app/corvinel

bench: deps
	@cmake --preset bench >/dev/null
	@cmake --build --preset bench --target corvinel_bench
	@build/bench/bench/corvinel_bench $(BENCH_ARGS)

clean:
	rm -rf build
