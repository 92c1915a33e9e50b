# The two entry points of the README. Both install what is missing first.
.PHONY: setup build run test

setup:
	tools/setup.sh

build: setup
	cmake --preset default
	cmake --build --preset default

# Starts the program (it needs an X display; use xvfb-run on a machine without one).
run: build
	build/default/bin/QuillorentV1-Sample

# Every test in one CTest run: unit tests, their AddressSanitizer/UBSan build, front-end tests,
# the media checker and the end-to-end tests of the real program.
test: build
	ctest --preset default
