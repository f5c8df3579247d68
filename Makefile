# The project's front door.
#   make demo   build, then run the demonstration (on the simulated board where there is no
#               real one) and write the panel's frames as PNG pictures; also writes the
#               simulated demonstration as animations, build/demo.gif and build/demo.webp
#   make test   build and run every test, then again under AddressSanitizer and UBSan
#   make bench  run the benchmarks in full
#   make fuzz   run each fuzzer in turn (the bitmap loader, the PNG and JPEG readers, the fonts
#               and text, the key script), each for FUZZ_SECONDS with FUZZ_JOBS processes
#               (clang with libFuzzer), linked against libpng, libjpeg-turbo, zlib, FreeType and
#               HarfBuzz built instrumented from Debian's sources (tools/fuzz-libs; cached);
#               FUZZ_LIBS=system: against the system's, FUZZ_TARGETS: only these (png jpeg ...)
#   make test-lgpio LGPIO_SRC=lgpio-0.2.2.tar.gz
#               the whole suite, plain and with sanitizers, built against the real lgpio built
#               from its source into the build folders (the configuration a Raspberry Pi has)
#   make test-cross ARCH=aarch64|armhf [SANITIZE=1]
#               cross-build for the Pi's architecture against the real lgpio and run the whole
#               suite under qemu-user (SANITIZE=1: the sanitizer pass too)
#   make package
#               Debian packages (lcdhat, lcdhat-dev) for this machine, and for arm64 and armhf
#               with the cross compilers against the real lgpio, in build-package/
#   make test-debian13 [SANITIZE=0]
#               `make test` (SANITIZE=0: its plain half only) inside a Debian 13 root, made with
#               mmdebstrap and cached in /var/cache/lcdhat (tools/debian13; root only), in trees
#               named build*-debian13
#   make package-debian13
#               `make package` inside the Debian 13 root, into build-package-debian13/, then every
#               package installed into a fresh Debian 13 root of its architecture and run there
#               (tools/check-installed); INSTALL_ARCHS picks the architectures to check. Where
#               `make package` has made Debian 12's packages, apt says there too whether Debian 13
#               takes them
# Each configuration is a preset of CMakePresets.json (`cmake --workflow --preset NAME` runs it:
# plain, sanitizers, lgpio, lgpio-sanitizers, cross-ARCH[-sanitizers], package[-ARCH], fuzz),
# which fixes its build folder; JOBS reaches cmake and ctest through the environment, LGPIO_SRC
# the real-lgpio presets. CMAKE_FLAGS, where given, is added to a preset's configuration first.

# Every tree's name ends in LCDHAT_TREE_SUFFIX: empty, but -debian13 in the Debian 13 root.
BUILD      = build$(LCDHAT_TREE_SUFFIX)
ASAN_BUILD = build-asan$(LCDHAT_TREE_SUFFIX)
FUZZ_BUILD = build-fuzz$(LCDHAT_TREE_SUFFIX)
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 600
FUZZ_JOBS  ?= 1
FUZZ_LIBS  ?= instrumented
FUZZ_TARGETS ?=
LGPIO_SRC  ?= ../shared/deps/lgpio-0.2.2.tar.gz
LGPIO_BUILD = build-lgpio$(LCDHAT_TREE_SUFFIX)
LGPIO_ASAN_BUILD = build-lgpio-asan$(LCDHAT_TREE_SUFFIX)
ARCH       ?= aarch64
SANITIZE   ?= 0
CROSS_ARCHS = aarch64 armhf
PACKAGE_DIR = build-package$(LCDHAT_TREE_SUFFIX)
INSTALL_ARCHS ?= amd64 arm64 armhf
MAKEFLAGS += --no-print-directory
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)
export CTEST_PARALLEL_LEVEL := $(JOBS)
export LGPIO_SRC := $(abspath $(LGPIO_SRC))
# $(call workflow,PRESET[,CONFIGURE_PRESET]): the workflow's configure, build and test (or
# package) steps; CMAKE_FLAGS go to its configure preset first.
workflow = $(if $(CMAKE_FLAGS),cmake --preset $(or $(2),$(1)) $(CMAKE_FLAGS) >/dev/null &&) cmake --workflow --preset $(1)

.PHONY: all deps build build-demo build-asan test test-plain test-asan test-lgpio test-cross package demo bench fuzz format clean \
  test-debian13 package-debian13

all: build

# Trees configured before the presets chose Ninja are configured afresh (CMake refuses to change
# a tree's generator); the compiler cache keeps their rebuild short.
deps:
	@tools/check-deps
	@for cache in build*/CMakeCache.txt; do \
	  [ ! -f "$$cache" ] || grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$$cache" || \
	  rm -rf "$$cache" "$$(dirname "$$cache")/CMakeFiles"; done

build: deps
	cmake --preset plain $(CMAKE_FLAGS) && cmake --build --preset plain

build-asan: deps
	cmake --preset sanitizers $(CMAKE_FLAGS) && cmake --build --preset sanitizers

test-plain: deps
	$(call workflow,plain)

test-asan: deps
	$(call workflow,sanitizers)

test: test-plain test-asan

# The real lgpio's configuration: its header checks every declaration, the programs link it, and
# hatsim runs them on the simulated board in front of it.
test-lgpio: deps
	$(call workflow,lgpio) && $(call workflow,lgpio-sanitizers)

test-cross:
	@tools/check-deps --cross $(ARCH) && tools/run-cross $(ARCH) $(SANITIZE)

# The host's packages from the configuration `make build` has; the Pi's from the trees that
# `make test-cross` builds (built here where it has not run), against the real lgpio. Then every
# package is checked: each library its files need ships in it or comes with its Depends.
package: deps
	$(call workflow,package) && for a in $(CROSS_ARCHS); do tools/check-deps --cross $$a && $(call workflow,package-$$a,cross-$$a) || exit 1; done && tools/check-package-deps $(PACKAGE_DIR)/*.deb

# Only what the demo needs (the library, the demo and its bitmap, hatsim and its board library),
# so that the first picture comes in seconds; `make test` builds the tests.
build-demo: deps
	cmake --preset plain $(CMAKE_FLAGS) && cmake --build --preset plain --target demo_programs

demo: build-demo
	cd $(BUILD) && ./hatsim --keys $(CURDIR)/app/demo.keys --until 16 --record demo.gif >/dev/null
	cd $(BUILD) && ./hatsim --keys $(CURDIR)/app/demo.keys --until 16 --record demo.webp >/dev/null
	@tools/run-demo $(BUILD)

bench: build
	@tools/run-benchmarks $(BUILD)

# The tree is configured afresh where it was configured with other libraries (what CMake found
# stays in its cache); the compiler cache keeps the rebuild short.
fuzz: deps
	@tools/check-deps --fuzz
	@case "$(FUZZ_LIBS)" in instrumented|system) ;; *) echo "make fuzz: FUZZ_LIBS is instrumented or system" >&2; exit 2;; esac
	@libs=$$(if [ "$(FUZZ_LIBS)" = instrumented ]; then JOBS=$(JOBS) tools/fuzz-libs; fi) && \
	  { grep -qsx "LCDHAT_FUZZ_LIBS:PATH=$$libs" $(FUZZ_BUILD)/CMakeCache.txt || \
	    rm -rf $(FUZZ_BUILD)/CMakeCache.txt $(FUZZ_BUILD)/CMakeFiles; } && \
	  cmake --preset fuzz -DLCDHAT_FUZZ_LIBS=$$libs $(CMAKE_FLAGS) >/dev/null && cmake --workflow --preset fuzz && \
	  tools/run-fuzz --jobs $(FUZZ_JOBS) $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# Every C++ source that git knows, in whichever folder.
format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

# The suite and the packages in a Debian 13 root (tools/debian13, as root): its trees and packages
# are this tree's build*-debian13 folders. The packages' cross trees are built without the tests
# (no suite runs on them in the root), which saves building the tests twice over.
DEBIAN13 = LCDHAT_TREE_SUFFIX=-debian13 tools/debian13
test-debian13:
	@tools/check-deps --debian13
	$(DEBIAN13) run native -- make $(if $(and $(filter-out file,$(origin SANITIZE)),$(filter 0,$(SANITIZE))),test-plain,test) JOBS=$(JOBS)

package-debian13:
	@tools/check-deps --debian13
	$(DEBIAN13) run native cross-aarch64 cross-armhf -- make package JOBS=$(JOBS) LGPIO_SRC=$(LGPIO_SRC) \
	  CMAKE_FLAGS=-DLCDHAT_TESTS=OFF
	LCDHAT_TREE_SUFFIX=-debian13 tools/check-installed build-package-debian13 \
	  $(if $(wildcard build-package/*.deb),--other build-package) $(INSTALL_ARCHS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(LGPIO_BUILD) $(LGPIO_ASAN_BUILD) \
	  $(PACKAGE_DIR) build-package-host$(LCDHAT_TREE_SUFFIX) \
	  $(foreach a,$(CROSS_ARCHS),build-$(a)$(LCDHAT_TREE_SUFFIX) build-$(a)-asan$(LCDHAT_TREE_SUFFIX))
