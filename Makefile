# Front door: installs what is missing, configures, builds, then runs.
JOBS ?= $(shell nproc)
BUILD := build/default

# What the player needs to start and work fully: itself and the key tool its
# key analysis runs. The test suite and the benchmarks are not among them.
PROGRAMS := sonavell tonalprobe

.PHONY: deps configure programs build run test asan-test bench clean

deps:
	bash scripts/install-deps

# Configured once; afterwards the build itself reruns CMake when a list file
# changes, so a second `make run` neither reconfigures nor relinks.
$(BUILD)/build.ninja: CMakePresets.json | deps
	cmake --preset default
	@touch $@

configure: $(BUILD)/build.ninja

programs: configure
	cmake --build --preset default -j $(JOBS) --target $(PROGRAMS)

build: configure
	cmake --build --preset default -j $(JOBS)

run: programs
	./$(BUILD)/bin/sonavell

test: build
	xvfb-run -a -s "-screen 0 1920x1080x24" ctest --preset default -j $(JOBS)

asan-test: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	xvfb-run -a -s "-screen 0 1920x1080x24" ctest --preset asan -j $(JOBS)

bench: build
	cmake --build --preset default --target benches -j $(JOBS)
	for b in build/default/bin/bench_*; do echo "== $$b"; "$$b"; done

clean:
	rm -rf build
