# Thin wrapper around CMake.
#   make / make run / make install   the program only: a C++ compiler, CMake and make
#                                    (make install also puts in the manual page and guide)
#   make uninstall                   removes what make install put under PREFIX
#   make test / make bench / make fuzz   install the packages they need first
#   make count                       the instructions per record, checked against
#                                    the figures committed in bench/instruction_counts
#                                    (tools/install-deps) and configure what they run
#   make test TEST=REGEX             only the tests whose ctest name matches REGEX,
#                                    after the same build as make test
#   make windows / make windows64    the Windows program, cross-built (the compilers
#                                    through tools/install-deps too)
#   make deb / make windows-zip      the Debian package and the Windows zip (their
#                                    tools through tools/install-deps too)
#   make test-windows                the two Windows programs, and their tests under Wine
#   make clean                       removes every build directory, and the bench data
# CMAKE_FLAGS adds cache settings to the configures of the make run it is given
# to, e.g. -DFIXER_WERROR=ON; the next run without it takes them out again.
# A missing compiler or tool is one message from every target, naming the
# Debian packages and the command that installs them (tools/install-deps).
#
# Every configure sets each option that its targets rely on, so that no target
# depends on what another one left in a build directory's cache: the program's
# targets switch the tests and the benchmarks off in build/, make test and
# make bench switch on their own part.
BUILD ?= build
JOBS  ?= $(shell nproc)
PREFIX ?= /usr/local
CMAKE_FLAGS ?=
TEST ?=

# The build directories are CMake's own business: no "Entering directory" lines.
MAKEFLAGS += --no-print-directory

# $(call configure,DIR,SETTINGS...): configures DIR, printing only warnings and errors.
# The cache names that CMAKE_FLAGS set are noted in DIR/cmake-flags-given, and the
# next configure of DIR unsets them first (-U), so that they go back to their
# defaults unless CMAKE_FLAGS sets them again.
configure = cmake -S . -B $(1) $$(sed 's/^/-U /' $(1)/cmake-flags-given 2>/dev/null) $(2) $(CMAKE_FLAGS) \
              >/dev/null; status=$$?; \
            [ ! -d $(1) ] || $(if $(flag_names),printf '%s\n' $(flag_names) >,rm -f) $(1)/cmake-flags-given; \
            exit $$status
# The cache names of CMAKE_FLAGS: -DNAME=VALUE and -DNAME:TYPE=VALUE give NAME.
flag_names = $(foreach f,$(filter -D%,$(CMAKE_FLAGS)),$(firstword $(subst :, ,$(subst =, ,$(f:-D%=%)))))
# The compiler, CMake and make, checked before the program is built: only a
# message when one is missing, never an install. A compiler named by CXX in
# the environment is CMake's to find.
check_build = tools/install-deps --check $(if $(filter environment,$(origin CXX)),build-tools,build)
# The settings of build/ for each kind of target.
PROGRAM = -DCMAKE_BUILD_TYPE=Release -DFIXER_TESTS=OFF -DFIXER_BENCH=OFF
TESTS   = -DCMAKE_BUILD_TYPE=Release -DFIXER_TESTS=ON -DFIXER_BENCH=OFF
BENCH   = -DCMAKE_BUILD_TYPE=Release -DFIXER_TESTS=OFF -DFIXER_BENCH=ON
# $(call toolchain,DIR,FILE): the toolchain file, for the first configure of DIR
# only (CMake reads it then, and warns that a later one was not used).
toolchain = $$(test -f $(1)/CMakeCache.txt || echo -DCMAKE_TOOLCHAIN_FILE=$(2))

.PHONY: all run test bench count fuzz install uninstall deb clean windows windows64 windows-zip test-windows

all:
	@$(check_build)
	@$(call configure,$(BUILD),$(PROGRAM))
	cmake --build $(BUILD) -j $(JOBS) --target fixer

# Builds the program with only the compiler's own messages shown, then runs it
# on this terminal.
run:
	@$(check_build)
	@$(call configure,$(BUILD),$(PROGRAM))
	@cmake --build $(BUILD) -j $(JOBS) --target fixer >/dev/null
	@$(abspath $(BUILD))/fixer

# Every test, or with TEST=REGEX those whose ctest name matches REGEX; each
# skipped test is listed with its reason at the end.
test:
	@tools/install-deps test
	@$(call configure,$(BUILD),$(TESTS))
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(if $(TEST),-R '$(TEST)' --no-tests=error)
	@tools/test-skips $(BUILD)

# bin/fixer, share/man/man1/fixer.1 and share/doc/fixer/README.md under DESTDIR
# and PREFIX (tools/install-files).
install: all
	@tools/install-files install $(DESTDIR)$(PREFIX) $(BUILD)

uninstall:
	@tools/install-files uninstall $(DESTDIR)$(PREFIX) $(BUILD)

# build/fixer_VERSION_ARCH.deb: the program, its manual page and its guide.
deb: all
	@tools/install-deps deb
	cmake --build $(BUILD) --target package_docs
	cd $(BUILD) && cpack -G DEB
	lintian --allow-root --fail-on error $(BUILD)/fixer_*.deb

# The table and the data go to BUILD/bench/run (BENCH_DIR= for another place).
bench:
	@tools/install-deps bench
	@$(call configure,$(BUILD),$(BENCH))
	cmake --build $(BUILD) -j $(JOBS)
	bash bench/run.sh $(BUILD)

# The cost guard: callgrind's instructions per record at N = 80, 5 and 10000 on
# small generated files, failing when one is more than 5% above its committed
# figure (bench/count.sh), in a benchmark build of its own. Its debug
# information (-g, which leaves the code as it is) splits each count into the
# steps of the copy loop; the floor program is counted beside.
COUNT_BUILD ?= build-count
count:
	@tools/install-deps count
	@$(call configure,$(COUNT_BUILD),$(BENCH) -DCMAKE_CXX_FLAGS=-g)
	cmake --build $(COUNT_BUILD) -j $(JOBS) --target fixer gen_data floor
	bash bench/count.sh $(COUNT_BUILD) --check

# The Windows console program, cross-built with MinGW-w64: the 32-bit one
# (build-win32/fixer.exe) and the 64-bit one (build-win64/fixer.exe).
WIN32_BUILD ?= build-win32
WIN64_BUILD ?= build-win64
WIN32 = $(call toolchain,$(WIN32_BUILD),cmake/mingw-i686.cmake) -DCMAKE_BUILD_TYPE=Release
WIN64 = $(call toolchain,$(WIN64_BUILD),cmake/mingw-x86_64.cmake) -DCMAKE_BUILD_TYPE=Release

windows:
	@tools/install-deps windows
	@$(call configure,$(WIN32_BUILD),$(WIN32) -DFIXER_TESTS=OFF)
	cmake --build $(WIN32_BUILD) -j $(JOBS) --target fixer

windows64:
	@tools/install-deps windows
	@$(call configure,$(WIN64_BUILD),$(WIN64) -DFIXER_TESTS=OFF)
	cmake --build $(WIN64_BUILD) -j $(JOBS) --target fixer

# build-win32/fixer-VERSION-win32.zip: fixer.exe, the guide and the manual page as
# text files.
windows-zip: windows
	@tools/install-deps windows-zip
	cmake --build $(WIN32_BUILD) --target package_docs
	cd $(WIN32_BUILD) && cpack -G ZIP

# Both Windows programs and their unit tests, and the native end-to-end and
# fault harnesses; then the tests under Wine (tests/windows/run.sh).
test-windows:
	@tools/install-deps test-windows
	@$(call configure,$(WIN32_BUILD),$(WIN32) -DFIXER_TESTS=ON)
	cmake --build $(WIN32_BUILD) -j $(JOBS)
	@$(call configure,$(WIN64_BUILD),$(WIN64) -DFIXER_TESTS=ON)
	cmake --build $(WIN64_BUILD) -j $(JOBS)
	@$(call configure,$(BUILD),$(TESTS))
	cmake --build $(BUILD) -j $(JOBS) --target fixer_e2e fixer_faults fixer_windows_e2e
	bash tests/windows/run.sh $(BUILD) $(WIN32_BUILD) $(WIN64_BUILD)

FUZZ_BUILD ?= build-fuzz
FUZZ_SCALAR_BUILD ?= build-fuzz-scalar
FUZZ_SECONDS ?= 30

# Every target, then the targets that reach the byte scans once more in a
# build that takes their scalar branches (FIXER_SCALAR), as the 32-bit
# Windows program does on a processor without SSE2.
FUZZ_FLAGS = -DCMAKE_CXX_COMPILER=clang++-14 -DFIXER_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
fuzz:
	@tools/install-deps fuzz
	@$(call configure,$(FUZZ_BUILD),$(FUZZ_FLAGS) -DFIXER_SCALAR=OFF)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	bash tests/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)
	@$(call configure,$(FUZZ_SCALAR_BUILD),$(FUZZ_FLAGS) -DFIXER_SCALAR=ON)
	cmake --build $(FUZZ_SCALAR_BUILD) -j $(JOBS)
	FUZZ_TARGETS="layout copy statement" bash tests/fuzz/run.sh $(FUZZ_SCALAR_BUILD) $(FUZZ_SECONDS)

# Every build directory of these targets and of .ci/run (build-san), and the data
# that earlier versions of make bench left in bench/data.
clean:
	rm -rf $(BUILD) $(WIN32_BUILD) $(WIN64_BUILD) $(FUZZ_BUILD) $(FUZZ_SCALAR_BUILD) $(COUNT_BUILD) build-san bench/data
