# Thin wrapper over CMake: make build | make check | make test | make run
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
SECONDS ?= 60
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build build-sanitize check test run deps clean bench screenshots fuzz deb

all: build

deps:
	@bash tools/deps.sh

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(SANITIZE_BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKOLVEN_SANITIZE=ON

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

build-sanitize: deps $(SANITIZE_BUILD)/CMakeCache.txt
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)

# The Debian package test builds the whole package (make deb) and runs
# lintian on it: most of the suite's time, and none of the program's code
# under test, so it is make test's alone.
PACKAGE_TESTS = ^DebianPackage[.]

# The normal suite alone: build, then every test of $(BUILD) but the
# package test.
check: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -E '$(PACKAGE_TESTS)'

# The whole suite, the package test among it, then the whole suite again
# under the sanitizers, then SECONDS seconds of fuzzing shared among the
# fuzz targets (make test SECONDS=10 for a short one).
test: check build-sanitize
	ctest --test-dir $(BUILD) --output-on-failure -R '$(PACKAGE_TESTS)'
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer/lsan.supp:print_suppressions=0 \
	  ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS) -E '$(PACKAGE_TESTS)'
	$(MAKE) --no-print-directory fuzz SECONDS=$(SECONDS)

$(FUZZ_BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOLVEN_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

# The fuzz targets under libFuzzer: the whole program's keys (kolven_fuzz),
# klvtool's CSV and vCard readers, the settings file and the sheet layout
# (tools/fuzz.sh lists them).  SECONDS are shared among them all, or go to
# the one TARGET names (make fuzz TARGET=klvtool_vcard_fuzz SECONDS=120);
# the figures are in $(FUZZ_BUILD)/fuzz-TARGET.log.
FUZZ_TARGETS = kolven_fuzz klvtool_csv_fuzz klvtool_vcard_fuzz settings_fuzz klvtool_labels_fuzz
TARGET ?=
fuzz: deps $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(if $(TARGET),$(TARGET),$(FUZZ_TARGETS))
	bash tools/fuzz.sh $(FUZZ_BUILD) $(SECONDS) $(TARGET)

# Release build, then the benchmark harness: one table on the screen and
# the same in bench/RESULTS.md.
bench:
	@bash tools/deps.sh bench
	cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release
	cmake --build build-release -j $(JOBS) --target kolven kolven_bench kolven_minimal_tty kolven_store_calls
	./build-release/kolven_bench build-release/kolven bench/RESULTS.md build-release/kolven_minimal_tty
	./build-release/kolven_store_calls | tee -a bench/RESULTS.md
	@if cmake --build build-release --target help | grep -q ' klvtool$$'; then \
	  cmake --build build-release -j $(JOBS) --target klvtool && \
	  /usr/bin/python3 bench/klvtool_bench.py build-release/klvtool bench/RESULTS.md; \
	else echo "make bench: klvtool is not built here (libcsv or ICU missing): its import figures are left out"; fi

# The README's pictures of real screens, regenerated from the program.
screenshots: build
	cmake --build $(BUILD) -j $(JOBS) --target kolven_screenshots
	./$(BUILD)/kolven_screenshots docs

# The Debian package, built with dpkg-buildpackage from a copy of the tree
# and checked by lintian; the .deb files land in $(DEB_OUT).
DEB_OUT ?= deb
deb: deps
	bash tools/make_deb.sh . $(DEB_OUT)

run: build
	./$(BUILD)/kolven

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) build-release deb
