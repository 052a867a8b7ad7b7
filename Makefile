# make run    set up, build (release) and start the program
# make test   set up, build (debug, sanitizers) and run the test suite
# make bench  set up, build (release) and run the benchmarks
.PHONY: setup run test bench build clean

setup:
	@scripts/setup

build: setup
	@scripts/build release RelWithDebInfo

run: setup
	@QM_BUILD_TARGET=quillmoor scripts/build release RelWithDebInfo
	build/release/quillmoor $(ARGS)

test: setup
	@scripts/build test Debug -DQM_SANITIZE=ON
	@scripts/test

bench: build
	@scripts/bench

clean:
	rm -rf build/release build/test
