# The project's front door.
#   make demo   build, then run the demonstration (on the simulated board where there is no
#               real one) and write the panel's frames as PNG pictures
#   make test   build and run every test, then again under AddressSanitizer and UBSan
#   make bench  run the benchmarks in full
#   make fuzz   run the bitmap loader's fuzzer for FUZZ_SECONDS (clang with libFuzzer)
#   make test-lgpio LGPIO_SRC=lgpio-0.2.2.tar.gz
#               the whole suite, plain and with sanitizers, built against the real lgpio built
#               from its source into the build folders (the configuration a Raspberry Pi has)

BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 600
LGPIO_SRC  ?= ../shared/deps/lgpio-0.2.2.tar.gz
LGPIO_BUILD ?= build-lgpio
LGPIO_ASAN_BUILD ?= build-lgpio-asan
ASAN_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

.PHONY: all deps build build-asan test test-plain test-asan test-lgpio demo bench fuzz format clean

all: build

deps:
	@tools/check-deps

build: deps
	cmake -S . -B $(BUILD) -DLCDHAT_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DLCDHAT_SANITIZE=ON -DLCDHAT_WERROR=ON \
	  $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	cd $(ASAN_BUILD) && $(ASAN_ENV) ctest --output-on-failure -j $(JOBS)

test: test-plain test-asan

# The real lgpio's configuration: its header checks every declaration, the programs link it, and
# hatsim runs them on the simulated board in front of it.
test-lgpio: deps
	cmake -S . -B $(LGPIO_BUILD) -DLCDHAT_WERROR=ON -DLCDHAT_LGPIO_SRC=$(abspath $(LGPIO_SRC)) \
	  $(CMAKE_FLAGS)
	cmake --build $(LGPIO_BUILD) -j $(JOBS)
	cd $(LGPIO_BUILD) && ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(LGPIO_ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DLCDHAT_SANITIZE=ON \
	  -DLCDHAT_WERROR=ON -DLCDHAT_LGPIO_SRC=$(abspath $(LGPIO_SRC)) $(CMAKE_FLAGS)
	cmake --build $(LGPIO_ASAN_BUILD) -j $(JOBS)
	cd $(LGPIO_ASAN_BUILD) && $(ASAN_ENV) ctest --output-on-failure -j $(JOBS)

demo: build
	@tools/run-demo $(BUILD)

bench: build
	@tools/run-benchmarks $(BUILD)

fuzz: deps
	@tools/check-deps clang libclang-rt-14-dev
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLCDHAT_FUZZ=ON -DLCDHAT_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target bmp_fuzzer
	tools/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

format:
	find board lcd gui fonts app sim tests tools -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(LGPIO_BUILD) $(LGPIO_ASAN_BUILD)
