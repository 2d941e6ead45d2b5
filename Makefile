# Shortcuts for a newcomer; CMake presets do the work.
.PHONY: all build test asan demo format clean

all: build

build:
	@command -v cmake >/dev/null && command -v ninja >/dev/null || { echo "needs cmake and ninja (apt-get install cmake ninja-build)"; exit 1; }
	cmake --preset default >/dev/null
	cmake --build --preset default

test: build
	ctest --preset default

asan:
	cmake --preset asan >/dev/null
	cmake --build --preset asan
	ctest --preset asan

format:
	git ls-files '*.cc' '*.h' | xargs clang-format -i

clean:
	rm -rf build
