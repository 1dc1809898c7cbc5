# The station's front door: every target installs what is missing, configures and builds first.
#   make run    start the station on its simulated devices (the bundled demo scenario)
#   make test   run every test
#   make bench  run the benchmarks
#   make test-sanitize  run every test under AddressSanitizer and UndefinedBehaviorSanitizer

BUILD      ?= build
ASAN_BUILD ?= build-sanitize
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=
DEMO       ?= $(CURDIR)/platform/sim/demo/scenario.json

.PHONY: all deps configure build run test bench test-sanitize clean

all: build

deps:
	./scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./scripts/run-station $(BUILD) "$(DEMO)"

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: build
	./scripts/run-benchmarks $(BUILD)

test-sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -DORVIDA_SANITIZE=ON $(CMAKE_ARGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
