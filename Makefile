# Front door: installs what is missing, configures, builds, then runs.
JOBS ?= $(shell nproc)
# Most tests spend their time waiting on players, timers and windows rather
# than computing, and each has an X display of its own: twice as many as the
# cores keeps a small machine busy. On a large machine the whole suite at once
# would only crowd the display servers and the software rasteriser's threads,
# so no more than 32 run together.
TEST_JOBS ?= $(shell n=$$(( $(JOBS) * 2 )); echo $$(( n > 32 ? 32 : n )))
# "ci" builds the same tests with the default build's optimisation but without
# debug information and in unity batches (.ci/run).
PRESET ?= default
BUILD := build/$(PRESET)
XVFB := xvfb-run -a -s "-screen 0 1920x1080x24"

# What the player needs to start and work fully: itself and the key tool its
# key analysis runs. The test suite and the benchmarks are not among them.
PROGRAMS := sonavell tonalprobe

.PHONY: deps configure programs build run test asan-test bench bench-build clean

deps:
	bash scripts/install-deps

# Configured once; afterwards the build itself reruns CMake when a list file
# changes, so a second `make run` neither reconfigures nor relinks.
$(BUILD)/build.ninja: CMakePresets.json | deps
	cmake --preset $(PRESET)
	@touch $@

configure: $(BUILD)/build.ninja

programs: configure
	cmake --build --preset $(PRESET) -j $(JOBS) --target $(PROGRAMS)

# The programs and the test suite; the benchmarks are built by `make bench`.
build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

run: programs
	./$(BUILD)/bin/sonavell

test: build
	$(XVFB) ctest --preset $(PRESET) -j $(TEST_JOBS)

asan-test: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	$(XVFB) ctest --preset asan -j $(TEST_JOBS)

bench-build: configure
	cmake --build --preset $(PRESET) --target benches -j $(JOBS)

bench: bench-build
	for b in $(BUILD)/bin/bench_*; do echo "== $$b"; "$$b"; done

clean:
	rm -rf build
