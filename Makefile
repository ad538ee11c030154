# Quillon: `make run` starts the tool on the simulated module, `make test` runs every test.
# Both first install what a fresh Debian 12 machine lacks.

BUILD ?= build
JOBS ?= $(shell nproc)
CONFIGURE = cmake -S . -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps build programs test lint run snapshot snapshot-docs sim bench asan-test tsan-test install package \
	fuzz-build fuzz fuzz-ci clean

all: build

deps:
	@./scripts/install-deps.sh

build: deps
	@$(CONFIGURE) -B $(BUILD) $(CMAKE_ARGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# clang-tidy with the checks of .clang-tidy over the code and its tests; any finding fails.
LINTED = base|serial|protocol|network|simulator|command|packetlog|decode|library|python|session|templates|conformance|discovery|cli|console|bench|fuzz|tests
lint: build
	run-clang-tidy -quiet -p $(BUILD) -j $(JOBS) '$(CURDIR)/($(LINTED))/'

# The three programs alone, without the tests: what `make run` needs.
PROGRAMS = quillon quillonctl quillon-sim
programs: deps
	@$(CONFIGURE) -B $(BUILD) $(CMAKE_ARGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS)

# The tool ends with exit code 1 whenever its window is closed: that is a normal end here.
run:
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "quillon is a desktop program and there is no display here."; \
	  echo "Run 'make run' in a desktop session, or under a virtual one: xvfb-run -a make run"; \
	  exit 1; \
	fi
	@$(MAKE) --no-print-directory programs
	@$(BUILD)/console/quillon --simulate --enrolled 3; code=$$?; [ $$code -eq 0 ] || [ $$code -eq 1 ]

# The README's pictures, rendered offscreen into the build folder; `make snapshot-docs` puts them in docs/.
snapshot: build
	QT_QPA_PLATFORM=offscreen ./$(BUILD)/console/quillon-snapshot $(BUILD)/snapshots

snapshot-docs: snapshot
	cp $(BUILD)/snapshots/*.png docs/

# PREFIX is where `make install` puts the programs, their desktop entry, icon and man pages.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package in the build folder: apt install ./$(BUILD)/quillon_*.deb
package: build
	cd $(BUILD) && cpack -G DEB

sim: build
	./$(BUILD)/simulator/quillon-sim --verbose

bench: build
	PYTHONPATH=$(BUILD)/python /usr/bin/python3 bench/python_bench.py $(BUILD)/simulator/quillon-sim
	./$(BUILD)/bench/exchange-bench
	./$(BUILD)/bench/ctl-bench
	./$(BUILD)/bench/paced-bench
	./$(BUILD)/bench/fleet-bench
	./$(BUILD)/bench/network-bench
	./$(BUILD)/bench/sync-bench

# The whole suite again under AddressSanitizer + UndefinedBehaviorSanitizer, and under ThreadSanitizer.
asan-test: deps
	@$(CONFIGURE) -B build-asan -DQUILLON_SANITIZE=address $(CMAKE_ARGS) >/dev/null
	@cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS) -LE package

tsan-test: deps
	@$(CONFIGURE) -B build-tsan -DQUILLON_SANITIZE=thread $(CMAKE_ARGS) >/dev/null
	@cmake --build build-tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$(CURDIR)/tests/qt-tsan.supp \
	  ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -LE package

# libFuzzer targets (clang, ASan + UBSan) on the code that reads outside input: the host's receive path,
# the simulated module's input, template files, backup manifests. `make fuzz` gives each a minute and
# keeps what they learn in build-fuzz/work; CI gives each 20 s over the committed seeds, in a scratch folder.
FUZZ_BUILD = build-fuzz
FUZZERS = fuzz-command-run fuzz-module fuzz-template-file fuzz-manifest fuzz-decode

fuzz-build: deps
	@cmake -S . -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DQUILLON_FUZZ=ON -DQUILLON_BUILD_CONSOLE=OFF -B $(FUZZ_BUILD) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZERS)

fuzz: fuzz-build
	./fuzz/run $(FUZZ_BUILD) 60 $(FUZZ_BUILD)/work

fuzz-ci: fuzz-build
	@work=$$(mktemp -d) && ./fuzz/run $(FUZZ_BUILD) 20 "$$work" && rm -rf "$$work"

clean:
	rm -rf $(BUILD) build-asan build-tsan $(FUZZ_BUILD)
