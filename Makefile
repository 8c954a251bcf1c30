# Thin wrapper around CMake: `make`, `make test`, `make demo`.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# The build's own makes need not announce every directory they enter.
MAKEFLAGS += --no-print-directory

.PHONY: all test demo clean

all: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS)

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

test: all
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

demo: all
	sh sample/demo.sh $(BUILD)

clean:
	rm -rf $(BUILD)
