# The front door: make deps | build | test | package | demo | help
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
# Where installs and the Debian package put the files (the units name them).
INSTALL_PREFIX ?= /usr
JOBS ?= $(shell nproc)
MAKEFLAGS += --no-print-directory
# ccache, when the machine has it, makes rebuilds of a fresh tree cheap.
CCACHE := $(shell command -v ccache 2>/dev/null)

# Debian packages that the build, the tests and the demo need.
DEB_PACKAGES := g++ cmake make pkg-config libcjson-dev libinih-dev libcurl4-openssl-dev \
	libudt-dev libgtest-dev libgmock-dev iproute2 util-linux procps ffmpeg clang-format \
	python3-pyftpdlib clang dpkg-dev systemd curl libsystemd-dev

# The package's tests: lintian, and a Debian tree booted under systemd-nspawn.
DEB_PACKAGES += systemd-container debootstrap lintian

# The box's media outputs on GStreamer, and the RTMP server that tests and
# the demo stream to.
DEB_PACKAGES += gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good \
	gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly gstreamer1.0-libav gstreamer1.0-alsa \
	libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstrtspserver-1.0-dev \
	nginx-light libnginx-mod-rtmp

# How long `make fuzz` runs each fuzz target (seconds), at most how many
# inputs (-1: no limit), and how many targets side by side.
FUZZ_SECONDS ?= 60
FUZZ_RUNS ?= -1
FUZZ_JOBS ?= 1

.PHONY: help deps deps-arm64 configure build test test-asan test-tsan cross-arm64 test-arm64 fuzz package demo clean \
	format format-check

help:
	@echo "make deps   install the missing Debian packages (apt-get)"
	@echo "make build  build the three programs and the tools (camsim, qbxview, audiosrc, qbxinput, relaysim) into $(BUILD_DIR)/bin, the box scripts into $(BUILD_DIR)/scripts"
	@echo "make test   deps, build, then the tests and benchmarks, then every test through CTest"
	@echo "make test-asan  every test built with AddressSanitizer and UBSan, in build-asan"
	@echo "make test-tsan  every test built with ThreadSanitizer, in build-tsan"
	@echo "make cross-arm64  the programs for an arm64 box, with Debian's cross toolchain, in $(ARM64_BUILD_DIR)/bin"
	@echo "make test-arm64   the arm64 build's unit tests, under qemu-user"
	@echo "make fuzz   build the fuzz targets (clang, libFuzzer, ASan+UBSan) in build-fuzz and run each"
	@echo "            for FUZZ_SECONDS (60) or FUZZ_RUNS inputs; FUZZ_JOBS side by side (see fuzz/README.md)"
	@echo "make package  the Debian package of the box's programs, units and default configuration:"
	@echo "            $(BUILD_DIR)/quillerbandix_<version>_<arch>.deb (needs dpkg-dev: make deps)"
	@echo "make demo   deps, build, then the box against the simulated camera with two viewers, one through"
	@echo "            the relay server: a scripted tour, a live screen until Ctrl-C or DEMO_SECONDS, a summary"
	@echo "make format reformat the sources with clang-format"
	@echo "make format-check  fail on a source that clang-format would change (part of make test)"
	@echo "make clean  remove $(BUILD_DIR)"

deps:
	@tools/install-packages $(DEB_PACKAGES)

# The arm64 build: Debian's cross toolchain, the arm64 libraries beside the
# host's (multiarch) and qemu-user for its tests. Debian has libudt for amd64
# and i386 only; where the archive has no arm64 one, framepump and camsim
# are left out of the arm64 build.
ARM64_BUILD_DIR ?= build-arm64
ARM64_DEB_PACKAGES := crossbuild-essential-arm64 qemu-user-static libcjson-dev:arm64 libinih-dev:arm64 \
	libgtest-dev:arm64 libgmock-dev:arm64 libsystemd-dev:arm64

deps-arm64: deps
	@dpkg --print-foreign-architectures | grep -qx arm64 || dpkg --add-architecture arm64
	@tools/install-packages $(ARM64_DEB_PACKAGES)
	@tools/install-packages --if-known libudt-dev:arm64

cross-arm64: deps-arm64
	@udt=OFF; \
	dpkg-query -W -f='$${Status}' libudt-dev:arm64 2>/dev/null | grep -q "install ok installed" && udt=ON; \
	cmake -S . -B $(ARM64_BUILD_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake \
	  -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE) \
	  -DCMAKE_INSTALL_PREFIX=$(INSTALL_PREFIX) -DQBX_WITH_UDT=$$udt
	cmake --build $(ARM64_BUILD_DIR) -j $(JOBS) --target programs
	@echo "arm64 programs in $(ARM64_BUILD_DIR)/bin"

test-arm64: cross-arm64
	cmake --build $(ARM64_BUILD_DIR) -j $(JOBS)
	cd $(ARM64_BUILD_DIR) && ctest --output-on-failure -j $$(( $(JOBS) * 2 ))

# The tree is configured only when it has no CMake cache yet, or when the
# settings below differ from those it was configured with here (a file in
# the tree keeps them); CMake's own build configures again when a
# CMakeLists.txt changes. `make configure` always configures.
CMAKE_SETTINGS = -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE) \
	-DCMAKE_INSTALL_PREFIX=$(INSTALL_PREFIX)
CMAKE_CACHE = $(BUILD_DIR)/CMakeCache.txt
CONFIGURED_WITH = $(BUILD_DIR)/make-configure-settings

define configure_tree
	cmake -S . -B $(BUILD_DIR) $(CMAKE_SETTINGS)
	@echo '$(strip $(CMAKE_SETTINGS))' >$(CONFIGURED_WITH)
endef

configure:
	$(configure_tree)

$(CMAKE_CACHE):
	$(configure_tree)

ifneq ($(strip $(CMAKE_SETTINGS)),$(shell cat $(CONFIGURED_WITH) 2>/dev/null))
.PHONY: $(CMAKE_CACHE)
endif

build: $(CMAKE_CACHE)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target programs

test: deps format-check build
	cmake --build $(BUILD_DIR) -j $(JOBS)
	cd $(BUILD_DIR) && ctest --output-on-failure -j $$(( $(JOBS) * 2 ))

# A sanitizer tree of its own: $(call sanitized_tests,DIR,CMAKE_OPTION)
# The minute-long flood and fault tests run in the plain build only: what
# they judge is time (frames on schedule, a camera link that never pauses
# 500 ms), which a sanitizer's slowdown blurs; the paths they drive are
# driven under the sanitizers by shorter tests (the command flood, pump
# restarts end to end, the silent camera) and by the fuzzers. So do the
# tests labelled `timing`, whose bounds are the box's own.
define sanitized_tests
	cmake -S . -B $(1) -DCMAKE_BUILD_TYPE=RelWithDebInfo -D$(2)=ON -DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE)
	cmake --build $(1) -j $(JOBS)
	cd $(1) && ctest --output-on-failure -j $$(( $(JOBS) * 2 )) -LE 'minute_long|timing'
endef

test-asan: deps
	$(call sanitized_tests,build-asan,QBX_SANITIZE_ADDRESS)

test-tsan: deps
	$(call sanitized_tests,build-tsan,QBX_SANITIZE_THREAD)

# Only what the box runs is built; cpack leaves the .deb in $(BUILD_DIR).
package: $(CMAKE_CACHE)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target box_programs
	cd $(BUILD_DIR) && cpack -G DEB

fuzz: deps
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DQBX_FUZZ=ON \
	  -DQBX_BUILD_TESTS=OFF -DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE)
	cmake --build build-fuzz -j $(JOBS) --target fuzz_targets
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_RUNS=$(FUZZ_RUNS) FUZZ_JOBS=$(FUZZ_JOBS) fuzz/run-fuzzers build-fuzz

# The demo runs in a sandbox of its own (tools/demo/run-demo); DEMO_SECONDS
# bounds its live screen after the tour, else it runs until Ctrl-C.
DEMO_SECONDS ?=

demo: deps
	@$(MAKE) build
	DEMO_SECONDS=$(DEMO_SECONDS) QBX_BIN_DIR=$(abspath $(BUILD_DIR))/bin tools/demo/run-demo

SOURCES = find common daemon framepump packetpump box tools tests bench fuzz -name '*.cpp' -o -name '*.h'

format:
	$(SOURCES) | xargs clang-format -i

format-check:
	@$(SOURCES) | xargs clang-format --dry-run -Werror
	@echo "every source matches .clang-format"

clean:
	rm -rf $(BUILD_DIR) build-asan build-tsan build-fuzz $(ARM64_BUILD_DIR)
