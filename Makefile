# Thin wrapper around CMake.
BUILD ?= build
JOBS  ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all run test bench fuzz install clean

all:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: all
	./$(BUILD)/fixer

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

install: all
	install -D -m 755 $(BUILD)/fixer $(DESTDIR)$(PREFIX)/bin/fixer
	install -D -m 644 doc/fixer.1 $(DESTDIR)$(PREFIX)/share/man/man1/fixer.1

bench:
	tools/install-deps bench
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DFIXER_BENCH=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	bash bench/run.sh $(BUILD)

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 30

fuzz:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++-14 -DFIXER_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	bash tests/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD)
