# Thin wrapper around CMake for the quick start.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps deps-build configure build demo test deb docs clean

all: build

# What building and the demo need; deps adds what the tests and the package need.
deps-build:
	@bash scripts/install-deps.sh build

deps:
	@bash scripts/install-deps.sh test

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVTX_BUILD_TESTS=ON

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The host drives a simulated supply end to end. Only what the demo runs is
# built (vtxctl brings the plug-in, its platform libraries and vtxsim with it).
# The test suite is not configured, so the demo needs only deps-build.
demo: deps-build
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVTX_BUILD_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS) --target vtxctl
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

# The HTML reference of the public headers, in $(BUILD)/docs/html (warnings fail it).
docs: deps
	mkdir -p $(BUILD)/docs
	( cat docs/Doxyfile; echo "OUTPUT_DIRECTORY = $(BUILD)/docs" ) | doxygen -

clean:
	rm -rf $(BUILD) build-deb
