# `make run` and `make test` do every step on a fresh machine: install what is missing,
# configure, build, then serve or test.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The sanitizer build (ASan + UBSan, g++) that `make test` runs the tests in as well. GCC 12
# under ASan gives false "may be used uninitialized" warnings inside std::regex, so that warning
# is off there only. The sanitizer runtimes are linked statically: with GCC's shared ones,
# UndefinedBehaviorSanitizer writes its reports to standard error whatever log_path says.
ASAN_BUILD ?= build-asan
ASAN_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPERGOLA_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS=-Wno-maybe-uninitialized \
  "-DCMAKE_EXE_LINKER_FLAGS=-static-libasan -static-libubsan"
# The ThreadSanitizer build that `make test` runs the concurrency tests in (ctest label
# "concurrency": the server's tests, the tests of shared state, the e2e suite against a webapp
# built the same way). It cannot share a build with AddressSanitizer.
TSAN_BUILD ?= build-tsan
TSAN_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPERGOLA_TSAN=ON
TSAN_TARGETS = server_test server_test_portable logs_test tmpl_test web_test e2e_test webapp
# Run time of each fuzz target in `make fuzz`.
FUZZ_SECONDS ?= 60

# $(call sanitized_ctest,build folder,sanitizer options,ctest arguments): runs ctest there with
# the options in its environment, each of which sends its sanitizer's reports to a file in
# <build folder>/sanitizer-reports (log_path). Any file there fails the run, so that a report of
# a webapp that an e2e test started counts too, even when no test saw that process end.
define sanitized_ctest
rm -rf $(1)/sanitizer-reports && mkdir $(1)/sanitizer-reports
$(2) ctest --test-dir $(1) $(3) --output-on-failure -j $(JOBS); \
  status=$$?; \
  if [ -n "$$(ls $(1)/sanitizer-reports)" ]; then \
    cat $(1)/sanitizer-reports/*; echo "sanitizer reports above, in $(1)/sanitizer-reports"; \
    exit 1; \
  fi; \
  exit $$status
endef
reports = $(abspath $(1))/sanitizer-reports/$(2)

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
# test executables and the webapp the e2e tests start, not the benchmarks. A report stops the
# process that made it (the build does not recover from undefined behaviour).
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja $(ASAN_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target tests/all webapp
	$(call sanitized_ctest,$(ASAN_BUILD),\
	  ASAN_OPTIONS="log_path=$(call reports,$(ASAN_BUILD),asan)" \
	  UBSAN_OPTIONS="print_stacktrace=1 log_path=$(call reports,$(ASAN_BUILD),ubsan)")

# The concurrency tests built with ThreadSanitizer. A report stops the process that made it
# (halt_on_error).
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja $(TSAN_FLAGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TARGETS)
	$(call sanitized_ctest,$(TSAN_BUILD),\
	  TSAN_OPTIONS="halt_on_error=1 log_path=$(call reports,$(TSAN_BUILD),tsan)",-L concurrency)

bench: build
	bash bench/run

# Every fuzz target for FUZZ_SECONDS, in a clang build folder of its own (build-fuzz).
fuzz: deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash fuzz/run

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
