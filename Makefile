# The project's front door.
#   make demo   build, then run the demonstration (on the simulated board where there is no
#               real one) and write the panel's frames as PNG pictures; also writes the
#               simulated demonstration as an animation, build/demo.gif
#   make test   build and run every test, then again under AddressSanitizer and UBSan
#   make bench  run the benchmarks in full
#   make fuzz   run the fuzzers of the bitmap loader and the PNG and JPEG readers, each for
#               FUZZ_SECONDS (clang with libFuzzer)
#   make test-lgpio LGPIO_SRC=lgpio-0.2.2.tar.gz
#               the whole suite, plain and with sanitizers, built against the real lgpio built
#               from its source into the build folders (the configuration a Raspberry Pi has)
#   make test-cross ARCH=aarch64|armhf [SANITIZE=1]
#               cross-build for the Pi's architecture against the real lgpio and run the whole
#               suite under qemu-user (SANITIZE=1: the sanitizer pass too)
#   make package
#               Debian packages (lcdhat, lcdhat-dev) for this machine, and for arm64 and armhf
#               with the cross compilers against the real lgpio, in build-package/

BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 600
LGPIO_SRC  ?= ../shared/deps/lgpio-0.2.2.tar.gz
LGPIO_BUILD ?= build-lgpio
LGPIO_ASAN_BUILD ?= build-lgpio-asan
ARCH       ?= aarch64
SANITIZE   ?= 0
CROSS_ARCHS = aarch64 armhf
PACKAGE_DIR ?= build-package
ASAN_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

.PHONY: all deps build build-asan test test-plain test-asan test-lgpio test-cross package demo bench fuzz format clean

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

test-cross:
	@tools/check-deps --cross $(ARCH)
	tools/run-cross $(ARCH) build-$(ARCH) $(abspath $(LGPIO_SRC)) $(JOBS) $(SANITIZE)

# The host's packages from the configuration `make build` has; the Pi's against the real lgpio.
package: deps
	cmake -S . -B $(PACKAGE_DIR)/host -DCMAKE_INSTALL_PREFIX=/usr -DLCDHAT_TESTS=OFF \
	  -DLCDHAT_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(PACKAGE_DIR)/host -j $(JOBS)
	cd $(PACKAGE_DIR)/host && cpack -B $(abspath $(PACKAGE_DIR))
	@for arch in $(CROSS_ARCHS); do \
	  tools/check-deps --cross $$arch || exit 1; \
	  cmake -S . -B $(PACKAGE_DIR)/$$arch -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-$$arch.cmake \
	    -DCMAKE_INSTALL_PREFIX=/usr -DLCDHAT_TESTS=OFF -DLCDHAT_WERROR=ON \
	    -DLCDHAT_LGPIO_SRC=$(abspath $(LGPIO_SRC)) $(CMAKE_FLAGS) && \
	  cmake --build $(PACKAGE_DIR)/$$arch -j $(JOBS) && \
	  (cd $(PACKAGE_DIR)/$$arch && cpack -B $(abspath $(PACKAGE_DIR))) || exit 1; \
	done
	@ls $(PACKAGE_DIR)/*.deb

demo: build
	cd $(BUILD) && ./hatsim --keys $(CURDIR)/app/demo.keys --until 16 --record demo.gif >/dev/null
	@tools/run-demo $(BUILD)

bench: build
	@tools/run-benchmarks $(BUILD)

fuzz: deps
	@tools/check-deps clang libclang-rt-14-dev
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLCDHAT_FUZZ=ON -DLCDHAT_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target bmp_fuzzer png_fuzzer jpeg_fuzzer
	tools/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

format:
	find board lcd gui fonts app sim tests tools -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(LGPIO_BUILD) $(LGPIO_ASAN_BUILD) \
	  $(PACKAGE_DIR) $(foreach a,$(CROSS_ARCHS),build-$(a) build-$(a)-asan)
