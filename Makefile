# make run    set up what running needs, build (release) and start the program
# make test   set up what the tests add, build (debug, sanitizers) and run the test suite
# make bench  set up what the benchmarks add, build (release) and run the benchmarks
# Each command turns on only its own part of the build (QM_TESTS, QM_BENCH), so
# what it builds needs nothing beyond the lists it installs.
# CMAKE_ARGS adds configure options (CI: -DQM_WERROR=ON).
.PHONY: setup setup-test setup-bench run test bench build clean

RUN_OPTIONS = -DQM_TESTS=OFF -DQM_BENCH=OFF
TEST_OPTIONS = -DQM_SANITIZE=ON -DQM_TESTS=ON -DQM_BENCH=OFF
BENCH_OPTIONS = -DQM_TESTS=OFF -DQM_BENCH=ON

setup:
	@scripts/setup

setup-test:
	@scripts/setup test

setup-bench:
	@scripts/setup test bench

build: setup
	@scripts/build release RelWithDebInfo $(RUN_OPTIONS) $(CMAKE_ARGS)

run: build
	build/release/quillmoor $(ARGS)

test: setup-test
	@scripts/build test Debug $(TEST_OPTIONS) $(CMAKE_ARGS)
	@scripts/test

bench: setup-bench
	@scripts/build release RelWithDebInfo $(BENCH_OPTIONS) $(CMAKE_ARGS)
	@scripts/bench

clean:
	rm -rf build/release build/test
