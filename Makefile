# Shortcuts for a newcomer; CMake presets do the work.
.PHONY: all deps build test asan demo play web bench format clean

all: build

# The Debian packages of the build, the tests and the demo (installed when missing).
deps:
	@bash tools/install-deps.sh

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default

test: build
	ctest --preset default

asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan
	ctest --preset asan

# One whole verification on the simulated phone line with a scripted caller.
demo: build
	bash tools/demo/demo.sh build/default

# The same with you as the caller, in this terminal.
play: build
	bash tools/demo/play.sh build/default

# You are the caller in a browser: prints the page's address (PORT=8025).
web: build
	bash tools/demo/web.sh build/default $${PORT:-8025}

# CPU share of a full run and the driver link's cost per character.
bench: build
	bash bench/run.sh build/default

format:
	git ls-files '*.cc' '*.h' | xargs clang-format -i

clean:
	rm -rf build
