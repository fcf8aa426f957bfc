# The front door: make deps | build | test | demo | help
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

# Debian packages that the build, the tests and the demo need.
DEB_PACKAGES := g++ cmake make pkg-config libcjson-dev libinih-dev libcurl4-openssl-dev \
	libudt-dev libgtest-dev libgmock-dev iproute2 util-linux procps ffmpeg

.PHONY: help deps build test demo clean format

help:
	@echo "make deps   install the missing Debian packages (apt-get)"
	@echo "make build  build quillerbandix, packetpump and framepump into $(BUILD_DIR)/bin"
	@echo "make test   deps, build, then every test through CTest"
	@echo "make demo   run the box against the simulated camera"
	@echo "make format reformat the sources with clang-format"
	@echo "make clean  remove $(BUILD_DIR)"

deps:
	@missing=""; \
	for p in $(DEB_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	else \
	  echo "all packages present"; \
	fi

build:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: deps build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $$(( $(JOBS) * 2 ))

demo:
	@echo "The demo (the box against the simulated camera) is not available yet."

format:
	find common daemon framepump packetpump tools tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR)
