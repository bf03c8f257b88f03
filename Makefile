# Thin wrapper around CMake.
#   make / make run / make install   the program only: a C++ compiler, CMake and make
#   make test / make bench / make fuzz   install the packages they need first
#                                    (tools/install-deps) and configure what they run
#   make windows / make windows64    the Windows program, cross-built (the compilers
#                                    through tools/install-deps too)
#   make deb / make windows-zip      the Debian package and the Windows zip (their
#                                    tools through tools/install-deps too)
#   make test-windows                the two Windows programs, and their tests under Wine
# CMAKE_FLAGS adds cache settings to every configure, e.g. -DFIXER_WERROR=ON.
BUILD ?= build
JOBS  ?= $(shell nproc)
PREFIX ?= /usr/local
CMAKE_FLAGS ?=

# $(call configure,DIR,SETTINGS...): configures DIR, printing only warnings and errors.
configure = cmake -S . -B $(1) $(CMAKE_FLAGS) $(2) >/dev/null

.PHONY: all run test bench fuzz install deb clean windows windows64 windows-zip test-windows

all:
	$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=Release)
	cmake --build $(BUILD) -j $(JOBS) --target fixer

# Builds the program with only the compiler's own messages shown, then runs it
# on this terminal.
run:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=Release)
	@cmake --build $(BUILD) -j $(JOBS) --target fixer >/dev/null
	@./$(BUILD)/fixer

test:
	tools/install-deps test
	$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=Release -DFIXER_TESTS=ON)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

install: all
	install -D -m 755 $(BUILD)/fixer $(DESTDIR)$(PREFIX)/bin/fixer
	install -D -m 644 doc/fixer.1 $(DESTDIR)$(PREFIX)/share/man/man1/fixer.1

# build/fixer_VERSION_ARCH.deb: the program, its manual page and its guide.
deb: all
	tools/install-deps deb
	cmake --build $(BUILD) --target package_docs
	cd $(BUILD) && cpack -G DEB
	lintian --fail-on error $(BUILD)/fixer_*.deb

bench:
	tools/install-deps bench
	$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=Release -DFIXER_BENCH=ON)
	cmake --build $(BUILD) -j $(JOBS)
	bash bench/run.sh $(BUILD)

# The Windows console program, cross-built with MinGW-w64: the 32-bit one
# (build-win32/fixer.exe) and the 64-bit one (build-win64/fixer.exe).
WIN32_BUILD ?= build-win32
WIN64_BUILD ?= build-win64

windows:
	tools/install-deps windows
	$(call configure,$(WIN32_BUILD),-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release)
	cmake --build $(WIN32_BUILD) -j $(JOBS) --target fixer

windows64:
	tools/install-deps windows
	$(call configure,$(WIN64_BUILD),-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DCMAKE_BUILD_TYPE=Release)
	cmake --build $(WIN64_BUILD) -j $(JOBS) --target fixer

# build-win32/fixer-VERSION-win32.zip: fixer.exe, the guide and the manual page as
# text files.
windows-zip: windows
	tools/install-deps windows-zip
	cmake --build $(WIN32_BUILD) --target package_docs
	cd $(WIN32_BUILD) && cpack -G ZIP
# Both Windows programs and their unit tests, and the native end-to-end and
# fault harnesses; then the tests under Wine (tests/windows/run.sh).
test-windows:
	tools/install-deps test-windows
	$(MAKE) --no-print-directory windows windows64
	$(call configure,$(WIN32_BUILD),-DFIXER_TESTS=ON)
	cmake --build $(WIN32_BUILD) -j $(JOBS)
	$(call configure,$(WIN64_BUILD),-DFIXER_TESTS=ON)
	cmake --build $(WIN64_BUILD) -j $(JOBS)
	$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=Release -DFIXER_TESTS=ON)
	cmake --build $(BUILD) -j $(JOBS) --target fixer_e2e fixer_faults
	bash tests/windows/run.sh $(BUILD) $(WIN32_BUILD) $(WIN64_BUILD)

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 30

fuzz:
	tools/install-deps fuzz
	$(call configure,$(FUZZ_BUILD),-DCMAKE_CXX_COMPILER=clang++-14 -DFIXER_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	bash tests/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(WIN32_BUILD) $(WIN64_BUILD)
