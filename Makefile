# Skimlore: `make run` opens the samples, `make test` runs every test.
# Both first install what a fresh Debian 12 machine is missing.

SHELL := /bin/bash

BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
SMOKE_SECONDS ?= 5
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PACKAGES := g++ cmake make pkg-config libncurses-dev googletest libgtest-dev tmux clang libclang-rt-14-dev \
            clang-format clang-tidy libvterm-dev

.PHONY: all deps build run test test-asan fuzz fuzz-smoke fuzz-build bench install clean format format-check lint screenshot

SOURCES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null || find shell screen index viewer search tests bench -name '*.cpp' -o -name '*.h')

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "missing packages; run: sudo apt-get install -y$$missing"; exit 1; \
	  fi; \
	fi

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/skimlore samples/tour.txt samples/colours.txt

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) format-check
	$(MAKE) test-asan
	$(MAKE) fuzz-smoke

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSKIMLORE_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKIMLORE_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# Each target from its seed corpus; what it finds new is kept in the build folder.
fuzz: fuzz-build
	@for t in $(FUZZ_BUILD)/*_fuzz; do name=$$(basename $$t); \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$name; \
	  echo "== $$name for $(FUZZ_SECONDS) s"; \
	  $$t -max_total_time=$(FUZZ_SECONDS) -max_len=8192 -print_final_stats=1 \
	    $(FUZZ_BUILD)/corpus/$$name tests/fuzz/corpus/$$name 2>&1 | grep -E "stat::number_of_executed_units|ERROR|check failed|SUMMARY" ; \
	  test $${PIPESTATUS[0]} -eq 0 || exit 1; done

fuzz-smoke:
	$(MAKE) fuzz FUZZ_SECONDS=$(SMOKE_SECONDS)

format:
	clang-format -i $(SOURCES)

format-check: deps
	@clang-format --dry-run --Werror $(SOURCES) && echo "format check: clean"

lint: format-check
	cmake -S . -B $(BUILD) -DCMAKE_EXPORT_COMPILE_COMMANDS=ON > /dev/null
	@printf '%s\n' $(filter shell/%.cpp screen/%.cpp index/%.cpp viewer/%.cpp search/%.cpp,$(SOURCES)) | \
	  xargs -P $(JOBS) -n 4 clang-tidy -p $(BUILD) --quiet 2>&1 | { grep -v 'warnings generated' || true; }; \
	  test $${PIPESTATUS[1]} -eq 0 && echo "clang-tidy: clean"

# The README's picture, from a real terminal capture.
screenshot: build
	scripts/screenshot.sh $(BUILD)

bench: build
	@for b in $(BUILD)/*_bench; do echo "== $$b"; $$b || exit 1; done

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
