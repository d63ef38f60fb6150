# `make run` and `make test` do every step on a fresh machine: install what is missing,
# configure, build, then serve or test.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build run test bench clean

all: build

deps:
	@bash scripts/install-deps

$(BUILD)/build.ninja:
	@$(MAKE) --no-print-directory deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: $(BUILD)/build.ninja

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/webapp

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	bash tests/browser/run $(BUILD)

bench: build
	bash bench/run

clean:
	rm -rf $(BUILD)
