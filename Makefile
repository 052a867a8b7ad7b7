# make run    set up what running needs, build (release) and start the program
# make test   set up what the tests add, build (debug, sanitizers) and run the test suite
# make bench  set up what the benchmarks add, build (release) and run the benchmarks
.PHONY: setup setup-test setup-bench run test bench build clean

setup:
	@scripts/setup

setup-test:
	@scripts/setup test

setup-bench:
	@scripts/setup test bench

build: setup
	@scripts/build release RelWithDebInfo

run: setup
	@QM_BUILD_TARGET=quillmoor scripts/build release RelWithDebInfo
	build/release/quillmoor $(ARGS)

test: setup-test
	@scripts/build test Debug -DQM_SANITIZE=ON
	@scripts/test

bench: setup-bench
	@scripts/build release RelWithDebInfo
	@scripts/bench

clean:
	rm -rf build/release build/test
