# Thin wrapper around CMake for the quick start.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build demo test deb clean

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# The host drives a simulated supply end to end.
demo: build
	$(BUILD)/out/vtxctl --sim demo

# Builds and runs every test.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The Debian package, from a tree configured for /usr: the plug-in's install
# folder is compiled in, so the package installs under that same prefix.
deb: deps
	cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr -DVTX_BUILD_TESTS=OFF
	cmake --build build-deb -j $(JOBS)
	cd build-deb && cpack

clean:
	rm -rf $(BUILD) build-deb
