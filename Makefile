# `make run` and `make test` do every step on a fresh machine: install what is missing,
# configure, build, then serve or test.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The sanitizer build (ASan + UBSan, g++) that `make test` runs the tests in as well. GCC 12
# under ASan gives false "may be used uninitialized" warnings inside std::regex, so that warning
# is off there only.
ASAN_BUILD ?= build-asan
ASAN_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPERGOLA_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS=-Wno-maybe-uninitialized
# Run time of each fuzz target in `make fuzz`.
FUZZ_SECONDS ?= 60

.PHONY: all deps configure build run test test-asan bench fuzz clean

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
	@$(MAKE) --no-print-directory test-asan

# The unit and e2e tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer: the
# test executables and the webapp the e2e tests start, not the benchmarks.
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja $(ASAN_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target tests/all webapp
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

bench: build
	bash bench/run

# Every fuzz target for FUZZ_SECONDS, in a clang build folder of its own (build-fuzz).
fuzz: deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash fuzz/run

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
