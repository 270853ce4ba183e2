# Front door: `make demo` and `make test` install what is missing, build and run.
JOBS ?= $(shell nproc)
RELEASE := build/release
TEST := build/test
BENCH := build/bench
export CCACHE_BASEDIR := $(CURDIR)
# Debug objects would otherwise hash the checkout's folder, and a fresh clone would never hit.
export CCACHE_NOHASHDIR := true

.PHONY: setup bench-setup demo test bench clean

setup:
	@bash scripts/setup

$(RELEASE)/build.ninja: | setup
	cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELK_TESTS=OFF

$(TEST)/build.ninja: | setup
	cmake -S . -B $(TEST) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELK_SANITIZE=ON -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=32

$(BENCH)/build.ninja: | setup bench-setup
	cmake -S . -B $(BENCH) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELK_TESTS=OFF -DVELK_BENCH=ON

demo: setup $(RELEASE)/build.ninja
	cmake --build $(RELEASE) -j $(JOBS)
	bash scripts/demo $(RELEASE)/src/velklang

test: setup $(TEST)/build.ninja
	cmake --build $(TEST) -j $(JOBS)
	cd $(TEST) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS)

bench-setup:
	@bash scripts/setup bench

bench: bench-setup $(BENCH)/build.ninja
	cmake --build $(BENCH) -j $(JOBS)
	@set -e; for b in $(BENCH)/bench/*; do echo "== $$b"; $$b; done

clean:
	rm -rf build
