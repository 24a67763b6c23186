# Entry points: `make demo` and `make test` do all set-up themselves.
#   make        build the stub and the builder (release) and install into dist/
#   make demo   build the builder and the stub Wine runs here, make a self-extractor
#               from the bundled sample, picture its dialog and run it under Wine
#   make test   build with ASan/UBSan and warnings as errors, run every test
#   make bench  release build, run the benchmarks
#   make package  release build, then a Debian package of the builder and both stubs
JOBS ?= $(shell nproc)
SANITIZED := build
RELEASE := build-release
DIST := $(CURDIR)/dist

.PHONY: all setup setup-demo release configure-sanitized sanitized test demo bench package format clean

all: setup release

setup:
	@bash scripts/setup.sh

setup-demo:
	@bash scripts/setup.sh demo

release:
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DTOLVEX_WERROR=ON >/dev/null
	cmake --build $(RELEASE) -j $(JOBS)
	cmake --install $(RELEASE) --prefix $(DIST) >/dev/null
	@echo "installed into $(DIST)"

# The test tree. The demo builds its few targets here too, so that a
# `make test` after `make demo` goes on from what the demo built.
configure-sanitized:
	cmake -S . -B $(SANITIZED) -DCMAKE_BUILD_TYPE=Debug -DTOLVEX_SANITIZE=ON -DTOLVEX_WERROR=ON >/dev/null

sanitized: configure-sanitized
	cmake --build $(SANITIZED) -j $(JOBS)

test: setup sanitized
	cd $(SANITIZED) && ctest --output-on-failure -j $(JOBS) --timeout 900

demo: setup-demo configure-sanitized
	bash scripts/demo.sh $(SANITIZED) $(JOBS)

bench: setup release
	bash bench/run.sh $(RELEASE)

package: setup release
	cd $(RELEASE) && cpack -G DEB
	@ls $(RELEASE)/*.deb

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(SANITIZED) $(RELEASE) $(DIST)
