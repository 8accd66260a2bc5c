# Front door: make, make test, make demo, make bench.
.PHONY: all build deps test demo bench clean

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

clean:
	rm -rf build
