# Skimlore: `make run` builds the program and opens the samples, `make test`
# runs every test. Each first installs the Debian packages it needs that a
# fresh Debian 12 machine is missing, and no others.

SHELL := /bin/bash
# The makes that cmake runs say nothing of the folders they enter.
MAKEFLAGS += --no-print-directory

# The program alone (run, install, package, lint), and the program with its
# tests and benchmarks: two folders, so that neither undoes the other.
BUILD ?= build
TEST_BUILD ?= build-test
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
SMOKE_SECONDS ?= 5
PREFIX ?= /usr/local
DESTDIR ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The test, sanitizer and fuzz builds treat a compiler warning as an error;
# WERROR=OFF builds them without (`make test WERROR=OFF`).
WERROR ?= ON

# Debian packages, by what needs them.
PROGRAM_PACKAGES := g++ cmake make pkg-config libncurses-dev
TEST_PACKAGES := googletest libgtest-dev tmux libvterm-dev man-db
FUZZ_PACKAGES := clang libclang-rt-14-dev
LINT_PACKAGES := clang-format clang-tidy
PACKAGING_PACKAGES := build-essential dpkg-dev debhelper lintian groff-base

.PHONY: all deps-program deps-test deps-fuzz deps-lint deps-packaging build build-tests run test test-asan tsan \
        fuzz fuzz-smoke fuzz-build bench install install-strip uninstall package clean format format-check lint screenshot

SOURCES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null || find platform shell screen index viewer search tests bench -name '*.cpp' -o -name '*.h')

# Installs those of the packages $(1) that are missing (as root), or names the
# command that would.
define install-missing
@missing=""; for p in $(1); do \
  dpkg-query -W -f='$${db:Status-Status}' $$p 2>/dev/null | grep -qx installed || missing="$$missing $$p"; done; \
if [ -n "$$missing" ]; then \
  if [ "$$(id -u)" = 0 ]; then \
    echo "installing:$$missing"; \
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
  else \
    echo "missing packages; run: sudo apt-get install -y$$missing"; exit 1; \
  fi; \
fi
endef

all: build

deps-program:
	$(call install-missing,$(PROGRAM_PACKAGES))
deps-test: deps-program
	$(call install-missing,$(TEST_PACKAGES) $(PACKAGING_PACKAGES))
deps-fuzz: deps-program
	$(call install-missing,$(FUZZ_PACKAGES))
deps-lint:
	$(call install-missing,$(LINT_PACKAGES))
deps-packaging: deps-program
	$(call install-missing,$(PACKAGING_PACKAGES))

# The program alone: no test framework is looked for, no test is built.
build: deps-program
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKIMLORE_TESTS=OFF
	cmake --build $(BUILD) --target skimlore -j $(JOBS)

run: build
	$(BUILD)/skimlore samples/tour.txt samples/colours.txt

build-tests: deps-test
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKIMLORE_TESTS=ON -DSKIMLORE_WERROR=$(WERROR)
	cmake --build $(TEST_BUILD) -j $(JOBS)

# What `make test` ran, counted: each ctest test of each build, the format
# check, clang-tidy and each fuzz target's smoke run, one number a line in
# TALLY (a sub-make counts into the file it is given; alone, into nothing).
TALLY ?= /dev/null
# Runs ctest in the folder $(1) (further options $(2)) and counts its tests.
define counted-ctest
set -o pipefail; cd $(1) && ctest --no-tests=error --output-on-failure -j $(JOBS) $(2) | tee ctest-summary.log && \
  sed -n 's/.* tests failed out of \([0-9]*\).*/\1/p' ctest-summary.log >> $(TALLY)
endef

test: TALLY = $(abspath $(TEST_BUILD))/make-test.tally
test: build-tests deps-lint deps-fuzz
	@: > $(TALLY)
	@$(call counted-ctest,$(TEST_BUILD),)
	@$(MAKE) lint TALLY=$(TALLY)
	@$(MAKE) test-asan TALLY=$(TALLY)
	@$(MAKE) tsan TALLY=$(TALLY)
	@$(MAKE) fuzz-smoke TALLY=$(TALLY)
	@echo "make test: $$(awk '{ n += $$1 } END { print n + 0 }' $(TALLY)) passed, 0 failed"

test-asan: deps-test
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSKIMLORE_TESTS=ON -DSKIMLORE_SANITIZE=ON \
	  -DSKIMLORE_WERROR=$(WERROR)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	@$(call counted-ctest,$(ASAN_BUILD),)

# The tests of the threads (the worker pool, the index build on every core,
# the search with its pre-filter) under the thread sanitizer.
TSAN_TESTS := WorkerPool|LineEndCount|BuildSeams|ParallelBuild|SearchPrefilter|SearchChangedFile|SearchFile|SearchFaults|StandardInput
tsan: deps-test
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKIMLORE_TESTS=ON -DSKIMLORE_TSAN=ON \
	  -DSKIMLORE_WERROR=$(WERROR)
	cmake --build $(TSAN_BUILD) --target platform_tests shell_tests index_tests search_tests -j $(JOBS)
	@export TSAN_OPTIONS=halt_on_error=1; $(call counted-ctest,$(TSAN_BUILD),-R '$(TSAN_TESTS)')

fuzz-build: deps-fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKIMLORE_FUZZ=ON \
	  -DSKIMLORE_WERROR=$(WERROR)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# Each target from its seed corpus; what it finds new is kept in the build folder.
fuzz: fuzz-build
	@for t in $(FUZZ_BUILD)/*_fuzz; do name=$$(basename $$t); \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$name; \
	  echo "== $$name for $(FUZZ_SECONDS) s"; \
	  $$t -max_total_time=$(FUZZ_SECONDS) -max_len=8192 -print_final_stats=1 \
	    $(FUZZ_BUILD)/corpus/$$name tests/fuzz/corpus/$$name 2>&1 | grep -E "stat::number_of_executed_units|ERROR|check failed|SUMMARY" ; \
	  test $${PIPESTATUS[0]} -eq 0 || exit 1; echo 1 >> $(TALLY); done

fuzz-smoke:
	$(MAKE) fuzz FUZZ_SECONDS=$(SMOKE_SECONDS)

format: deps-lint
	clang-format -i $(SOURCES)

format-check: deps-lint
	@clang-format --dry-run --Werror $(SOURCES) && echo "format check: clean" && echo 1 >> $(TALLY)

lint: format-check deps-program
	cmake -S . -B $(BUILD) -DSKIMLORE_TESTS=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON > /dev/null
	@printf '%s\n' $(filter platform/%.cpp shell/%.cpp screen/%.cpp index/%.cpp viewer/%.cpp search/%.cpp,$(SOURCES)) | \
	  xargs -P $(JOBS) -n 4 clang-tidy -p $(BUILD) --quiet 2>&1 | { grep -v 'warnings generated' || true; }; \
	  test $${PIPESTATUS[1]} -eq 0 && echo "clang-tidy: clean" && echo 1 >> $(TALLY)

# The README's picture, from a real terminal capture.
screenshot: build
	scripts/screenshot.sh $(BUILD)

# Every bench in turn (BENCHES names some), each figure against its goal
# met or missed; a bench that cannot run here is named as skipped. Only a
# bench that failed to run fails the target. Their files stay in
# $(TEST_BUILD)/bench-data, which `make clean` removes.
BENCHES ?=
bench: build-tests
	@scripts/bench.sh $(TEST_BUILD) $(BENCHES)

# The program, its compressed man page, README, NEWS, samples and copyright under
# $(DESTDIR)$(PREFIX), with the list of what went where beside the README
# (share/doc/skimlore/install_manifest.txt); install-strip installs the
# program without its symbols.
install: build
	cmake --build $(BUILD) -j $(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

install-strip: build
	cmake --build $(BUILD) -j $(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX) --strip

# Removes what the installed list names (give it the same PREFIX and
# DESTDIR), the list, and the program's own documentation folders; never a
# folder it shares with others. It needs no build, so it works after
# `make clean` too.
INSTALLED = $(DESTDIR)$(PREFIX)
uninstall:
	@manifest="$(INSTALLED)/share/doc/skimlore/install_manifest.txt"; \
	if [ ! -f "$$manifest" ]; then echo "nothing to uninstall: no $$manifest (make install writes it)"; exit 1; fi; \
	while IFS= read -r file || [ -n "$$file" ]; do \
	  case "/$$file/" in */../*) echo "skipped: $$file"; continue ;; esac; \
	  rm -fv -- "$(INSTALLED)/$$file"; done < "$$manifest"; \
	{ grep '^share/doc/skimlore/' "$$manifest" || true; } | xargs -r -d '\n' -n 1 dirname | sort -ru | \
	  while IFS= read -r folder; do [ ! -d "$(INSTALLED)/$$folder" ] || \
	    rmdir --ignore-fail-on-non-empty -- "$(INSTALLED)/$$folder"; done; \
	rm -fv -- "$$manifest"; rmdir --ignore-fail-on-non-empty -- "$(INSTALLED)/share/doc/skimlore"

# The files of the package build side by side in $(BUILD): the package
# skimlore_<version>_<arch>.deb, its debug symbols (skimlore-dbgsym_...), the
# .buildinfo and the .changes that names them all (so `lintian` and `dput`
# take the .changes). dpkg-buildpackage builds them from debian/ in a copy of
# the tree (the tracked files and new ones not ignored), so that its work
# files stay out of the source tree.
PACKAGE_TREE = $(BUILD)/package-build/skimlore
package: deps-packaging
	@rm -rf $(BUILD)/package-build && mkdir -p $(PACKAGE_TREE)
	@{ git ls-files -z --cached --others --exclude-standard 2>/dev/null || \
	   find . -path ./.git -prune -o -path './build*' -prune -o -type f -print0; } | \
	  tar --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -xf - -C $(PACKAGE_TREE)
	cd $(PACKAGE_TREE) && DEB_BUILD_OPTIONS="parallel=$(JOBS) $(DEB_BUILD_OPTIONS)" \
	  dpkg-buildpackage -us -uc -b > ../dpkg-buildpackage.log 2>&1 || \
	  { tail -40 ../dpkg-buildpackage.log; exit 1; }
	@rm -f $(BUILD)/skimlore_*.deb $(BUILD)/skimlore-dbgsym_*.deb $(BUILD)/skimlore_*.buildinfo \
	  $(BUILD)/skimlore_*.changes
	@find $(BUILD)/package-build -maxdepth 1 -type f -name 'skimlore*_*' -exec mv -f -t $(BUILD) {} +
	@ls $(BUILD)/skimlore_*.changes $(BUILD)/skimlore*_*.deb $(BUILD)/skimlore_*.buildinfo

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
