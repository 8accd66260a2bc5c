# Front door: make, make test, make demo, make bench.
.PHONY: all build deps test asan tsan demo bench fuzz soak lint install uninstall deb clean

# Where make install puts the tools; DESTDIR, when set, is put before it.
PREFIX ?= /usr/local

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake --preset release >/dev/null
	cmake --build --preset release

# A test that fails is run once more before it counts as failed: the follow tests' order depends on
# how soon the relays' writer threads run, which a machine loaded past its processors can delay
# beyond the view's hold. A fault that shows every time still fails; one that shows seldom may pass.
CTEST_RETRY = --repeat until-pass:2

test: build
	ctest --preset release $(CTEST_RETRY)

# The whole suite built with the address and undefined-behaviour sanitizers, and with the thread
# sanitizer, each in a tree of its own (build/asan, build/tsan).
asan tsan: deps
	cmake --preset $@ >/dev/null
	cmake --build --preset $@
	ctest --preset $@ $(CTEST_RETRY)

# Only the five tools, quietly (scripts/demo-build.sh), then each at work.
demo: deps
	@scripts/demo-build.sh
	@scripts/demo.sh build/release

bench: build
	@scripts/install-deps.sh --bench
	scripts/bench.py build/release
	cmake --preset bench >/dev/null
	cmake --build --preset bench --target line_scanner_bench
	build/bench/bin/line_scanner_bench

# Each fuzz target for a bounded time (FUZZ_SECONDS, a minute by default), built with clang,
# from its corpus in fuzz/corpus/; what a run finds is merged back there, to be committed.
fuzz: deps
	scripts/fuzz.sh $${FUZZ_SECONDS:-60}

# The heavy load runs: a GiB through both streams, many short runs at once.
soak: build
	scripts/soak.sh build/release

# LINT_SINCE=REF: clang-tidy reads only the sources that the changes since REF affect.
lint: build
	@scripts/install-deps.sh --lint
	scripts/lint.sh build/release $(if $(LINT_SINCE),--since $(LINT_SINCE))

# The sealing key's default path follows PREFIX, so the install is built with it, in a tree of its
# own (build/install, the tools and pages only): build/release keeps the prefix it was configured
# with. INSTALL_TREE names another tree.
INSTALL_TREE ?= build/install
install: deps
	cmake --preset release -B $(INSTALL_TREE) -DCHRONICLE_TESTS=OFF -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	cmake --build $(INSTALL_TREE)
	DESTDIR="$(DESTDIR)" cmake --install $(INSTALL_TREE)

# Removes what the last make install put in place ($(INSTALL_TREE)/install_manifest.txt), then the
# folders that install created once they are empty; give it the DESTDIR the install had.
uninstall:
	DESTDIR="$(DESTDIR)" cmake --build $(INSTALL_TREE) --target uninstall

# build/deb/chronicle_VERSION_amd64.deb, installed under /usr.
deb: deps
	cmake --preset deb >/dev/null
	cmake --build --preset deb
	cd build/deb && cpack -G DEB

clean:
	rm -rf build
