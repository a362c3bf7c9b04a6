# Front door: installs what is missing, configures, builds, then runs.
JOBS ?= $(shell nproc)

.PHONY: deps build run test asan-test bench clean

deps:
	bash scripts/install-deps

build: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

run: build
	./build/default/bin/sonavell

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
