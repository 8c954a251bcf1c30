# Thin wrapper around CMake: `make`, `make test`, `make demo`, `make crashtest`, `make bench`,
# `make install` (PREFIX, default /usr/local, and DESTDIR for a staging root).
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# The build's own makes need not announce every directory they enter.
MAKEFLAGS += --no-print-directory

# The kill campaign's trials per mode and the seed that draws its kill points.
N ?= 100
SEED ?= 1

PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all test demo crashtest bench install clean

all: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS)

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

test: all
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

demo: all
	sh sample/demo.sh $(BUILD)

# Not part of `make test`: hundreds of runs of qir, and it fails while qir loses or doubles mail.
crashtest: all
	@rc=0; \
	for mode in import export; do \
	  $(BUILD)/bin/crashtest --mode $$mode --trials $(N) --seed $(SEED) --jobs $(JOBS) || rc=1; echo; \
	done; exit $$rc

# Not part of `make test`: the toss benchmark, qir against crashmail where it is installed.
# Options go in ARGS, e.g. make bench ARGS="--messages 20000 --scale none".
ARGS ?=
bench: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS) --target toss_bench
	$(BUILD)/bin/toss_bench $(ARGS)

install: all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

clean:
	rm -rf $(BUILD)
