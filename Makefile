# Shortcuts for a newcomer; CMake presets do the work.
.PHONY: all deps deb-deps build test test-realtime asan demo play web bench deb format shellcheck clean

all: build

# The Debian packages of the build, the tests and the demo (installed when missing).
deps:
	@bash tools/install-deps.sh

# Only the Debian packages that building the package needs (make deb).
deb-deps:
	@bash tools/install-deps.sh --deb

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default

test: build
	ctest --preset default

# The one end-to-end verification on real time (about a minute; make test
# runs the same checks on the test clock rate).
test-realtime: build
	TORNIQ_REALTIME_E2E=1 ctest --preset default -R "RealTime(FullVerification|CallbackStarted)"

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

# The Debian package from a release build: build/deb/torniq_VERSION_ARCH.deb
# (install it with: sudo apt install ./build/deb/torniq_*.deb).
# Built with the distribution's hardening flags (fortify, stack protector,
# relro, bindnow) and its path mapping, as Debian's own packages are.
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
deb: deb-deps
	cmake -S . -B build/deb -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)" >/dev/null
	cmake --build build/deb --target torniq doordrv nodetool torniq_sample_texts web_page \
	  torniq_man_pages torniq_changelog
	cd build/deb && cpack -G DEB

format:
	git ls-files '*.cc' '*.h' | xargs clang-format -i

# shellcheck on every tracked shell script (CI runs it too).
shellcheck:
	bash tools/check_scripts.sh

clean:
	rm -rf build
