# Front door: make, make test, make demo, make bench.
.PHONY: all build deps test demo bench fuzz soak lint clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake --preset release >/dev/null
	cmake --build --preset release

test: build
	ctest --preset release

demo: build
	scripts/demo.sh build/release

bench: deps
	@scripts/install-deps.sh --bench
	cmake --preset release >/dev/null
	cmake --build --preset release
	scripts/bench.sh build/release
	scripts/bench-relay.sh build/release
	scripts/bench-view.sh build/release
	cmake --preset bench >/dev/null
	cmake --build --preset bench --target line_scanner_bench
	build/bench/bin/line_scanner_bench

# Each fuzz target for a bounded time (FUZZ_SECONDS, a minute by default), built with clang.
fuzz: deps
	scripts/fuzz.sh $${FUZZ_SECONDS:-60}

# The heavy load runs: a GiB through both streams, many short runs at once.
soak: build
	scripts/soak.sh build/release

lint: build
	@scripts/install-deps.sh --lint
	scripts/lint.sh build/release

clean:
	rm -rf build
