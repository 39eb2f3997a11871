# Drives CMake. `make demo` builds the library and the tool alone (no test
# or benchmark dependency) and runs the demo; `make test` builds and runs
# every test, in a normal, a sanitizer and a ThreadSanitizer build and under
# valgrind, and ends with one line naming each run and its result; `make
# fuzz` runs the fuzzers, `make tidy` runs clang-tidy, `make bench` prints
# the benchmark table.
BUILD       ?= build
DEMO_BUILD  ?= build-demo
ASAN_BUILD  ?= build-asan
TSAN_BUILD  ?= build-tsan
FUZZ_BUILD  ?= build-fuzz
TIDY_BUILD  ?= build-tidy
BENCH_BUILD ?= build-bench
# The package's rows run on Debian's interpreter, the one its tests run on
# and `pip install ./python` targets (another python3 first on the PATH may
# be a slower build of the same version).
BENCH_PYTHON ?= $(shell test -x /usr/bin/python3 && echo /usr/bin/python3 || echo python3)
BENCH_ARGS  ?=
FUZZ_SECONDS ?= 60
JOBS        ?= $(shell nproc 2>/dev/null || echo 2)
GENERATOR   := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
CMAKE_FLAGS ?=

.PHONY: all deps deps-test build demo test test-normal test-asan test-tsan test-valgrind fuzz tidy bench clean

all: build

# What the library and the tool need; the tests need GoogleTest as well, and
# pytest for the Python package's.
deps:
	@sh scripts/deps.sh

deps-test:
	@sh scripts/deps.sh gtest python3-pytest

$(BUILD)/CMakeCache.txt: | deps-test
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: deps-test $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The library and the tool in a build of their own, without the tests.
demo: deps
	cmake -S . -B $(DEMO_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF $(CMAKE_FLAGS)
	cmake --build $(DEMO_BUILD) -j $(JOBS) --target kvx kvx_tool
	$(DEMO_BUILD)/kvx demo

test-normal: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: deps-test
	cmake -S . -B $(ASAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DKVX_SANITIZE=address,undefined $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# Every test in a ThreadSanitizer build.
test-tsan: deps-test
	cmake -S . -B $(TSAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DKVX_SANITIZE=thread $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	    ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS)

# The tests of the normal build once under valgrind memcheck; any error fails.
# Left out: the tests run by CMake scripts (export list, layers, install), by
# shell scripts (the tool's, tool_*) and by the Python interpreter (python),
# which valgrind would check instead.
VALGRIND_OPTIONS := --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite --quiet \
    --suppressions=$(CURDIR)/tests/valgrind.supp
test-valgrind: build
	@sh scripts/deps.sh valgrind
	ctest --test-dir $(BUILD) -j $(JOBS) -T memcheck -E '^(exports|layers|install|python|tool_.*)$$' \
	    --overwrite MemoryCheckCommand=$$(command -v valgrind) \
	    --overwrite "MemoryCheckCommandOptions=$(VALGRIND_OPTIONS)" \
	    || { cat $(BUILD)/Testing/Temporary/MemoryChecker.*.log; exit 1; }

# Every run, even after one fails, then one line with each run's result.
TEST_RUNS := normal:normal asan:asan+ubsan tsan:tsan valgrind:valgrind
test:
	@status=0; summary=""; \
	for run in $(TEST_RUNS); do \
	    if $(MAKE) --no-print-directory test-$${run%%:*}; then result=passed; \
	    else result=FAILED; status=1; fi; \
	    summary="$$summary$${summary:+, }$${run#*:} $$result"; \
	done; \
	echo "make test: $$summary"; \
	exit $$status

# Every libFuzzer target for FUZZ_SECONDS each (clang, ASan and UBSan).
fuzz:
	@sh scripts/deps.sh clang libclang-rt-14-dev
	cmake -S . -B $(FUZZ_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKVX_SANITIZE=address,undefined \
	    -DKVX_BUILD_FUZZ=ON -DBUILD_TESTING=OFF -DKVX_BUILD_TOOLS=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target kvx_fuzzers
	sh fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# clang-tidy over the library's and the tool's sources, with the checks of
# .clang-tidy.
tidy:
	@sh scripts/deps.sh clang clang-tidy
	cmake -S . -B $(TIDY_BUILD) $(GENERATOR) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DBUILD_TESTING=OFF $(CMAKE_FLAGS)
	find src tools -name '*.cpp' | sort | xargs -P $(JOBS) -n 1 clang-tidy -p $(TIDY_BUILD) --quiet

# The benchmarks in a Release build (not part of `make test`): medians of
# repeated runs and their ratios to the baselines, as a table. BENCH_ARGS
# goes to scripts/bench.py, e.g. BENCH_ARGS="--repetitions 20 --check"; then
# the Python package's rows, with the C figures beside them; then the network
# rows (kvx host and kvx send on loopback, scripts/bench_net.py,
# NET_BENCH_ARGS, e.g. "--runs 9 --check").
bench:
	@sh scripts/deps.sh benchmark python3
	cmake -S . -B $(BENCH_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DKVX_BUILD_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target kvx_bench kvx_tool
	python3 scripts/bench.py $(BENCH_ARGS) $(BENCH_BUILD)/bench/kvx_bench
	KVX_LIBRARY=$(BENCH_BUILD)/libkvx.so $(BENCH_PYTHON) python/bench/bench.py --kvx-bench $(BENCH_BUILD)/bench/kvx_bench
	python3 scripts/bench_net.py $(NET_BENCH_ARGS) $(BENCH_BUILD)/kvx

clean:
	rm -rf $(BUILD) $(DEMO_BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(TIDY_BUILD) $(BENCH_BUILD)
