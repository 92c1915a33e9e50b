# The entry points of the README. Each installs what is missing first.
.PHONY: setup build run test package

setup:
	tools/setup.sh

build: setup
	cmake --preset default
	cmake --build --preset default

# Starts the program (it needs an X display; use xvfb-run on a machine without one).
run: build
	build/default/bin/QuillorentV1-Sample

# Every test in one CTest run: unit tests, their AddressSanitizer/UBSan build, front-end tests,
# the media checker, the end-to-end tests of the real program and the packaging test.
test: build
	ctest --preset default

# The .deb and .rpm packages, written to build/default/packages (see packaging/).
package: build
	cmake --build --preset default --target package
