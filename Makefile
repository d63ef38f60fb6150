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
# The ThreadSanitizer build that `make test` runs the concurrency tests in (ctest label
# "concurrency": the server's tests, the tests of shared state, the e2e suite against a webapp
# built the same way). It cannot share a build with AddressSanitizer.
TSAN_BUILD ?= build-tsan
TSAN_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPERGOLA_TSAN=ON
TSAN_TARGETS = server_test server_test_portable logs_test tmpl_test web_test e2e_test webapp
# Run time of each fuzz target in `make fuzz`.
FUZZ_SECONDS ?= 60

.PHONY: all deps configure build run test test-asan test-tsan bench fuzz clean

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
	@$(MAKE) --no-print-directory test-tsan

# The unit and e2e tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer: the
# test executables and the webapp the e2e tests start, not the benchmarks.
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja $(ASAN_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target tests/all webapp
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The concurrency tests built with ThreadSanitizer. A report stops the process that made it
# (halt_on_error) and goes to a file in $(TSAN_BUILD)/tsan-reports, so that a report of a webapp
# the e2e tests start fails the run too, even when no test saw that process end.
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja $(TSAN_FLAGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TARGETS)
	rm -rf $(TSAN_BUILD)/tsan-reports && mkdir $(TSAN_BUILD)/tsan-reports
	TSAN_OPTIONS="halt_on_error=1 log_path=$(abspath $(TSAN_BUILD))/tsan-reports/report" \
	  ctest --test-dir $(TSAN_BUILD) -L concurrency --output-on-failure -j $(JOBS); \
	  status=$$?; \
	  if [ -n "$$(ls $(TSAN_BUILD)/tsan-reports)" ]; then \
	    cat $(TSAN_BUILD)/tsan-reports/*; echo "ThreadSanitizer reports above"; exit 1; \
	  fi; \
	  exit $$status

bench: build
	bash bench/run

# Every fuzz target for FUZZ_SECONDS, in a clang build folder of its own (build-fuzz).
fuzz: deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash fuzz/run

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
