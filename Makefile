# Entry points for a fresh checkout; the build itself is CMake with Ninja
# (CMakePresets.json has the same builds as presets).
BUILD ?= build
CMAKE_FLAGS ?=
# The record of the flags reads them from the environment, as they were
# given, quotes and all.
export CMAKE_FLAGS

.PHONY: all configure check demo bench clean

all: configure
	cmake --build $(BUILD)

# Configures a new build directory, and an existing one again whenever
# CMAKE_FLAGS differ from those it was last configured with (kept in
# $(BUILD)/make-cmake-flags). A setting given once stays in the directory's
# cache when a later CMAKE_FLAGS leaves it out, as with cmake itself: give it
# another value, or make clean.
configure:
	@if [ ! -f $(BUILD)/CMakeCache.txt ]; then \
	  printf '%s\n' "cmake -S . -B $(BUILD) -G Ninja $$CMAKE_FLAGS"; \
	  cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) || exit 1; \
	elif [ "$$(cat $(BUILD)/make-cmake-flags 2>/dev/null)" != "$$CMAKE_FLAGS" ]; then \
	  printf '%s\n' "cmake -S . -B $(BUILD) $$CMAKE_FLAGS"; \
	  cmake -S . -B $(BUILD) $(CMAKE_FLAGS) || exit 1; \
	fi; \
	printf '%s\n' "$$CMAKE_FLAGS" > $(BUILD)/make-cmake-flags

check: all
	ctest --test-dir $(BUILD) --output-on-failure

# Converts the shipped classical verse to GB2312 and shows the result.
demo: all
	$(BUILD)/bin/icvconv -f UTF-8 -t GB2312 -o $(BUILD)/tang300-excerpt.gb2312 \
		samples/tang300-excerpt.txt
	@echo "--- $(BUILD)/tang300-excerpt.gb2312, first bytes:"
	@od -A d -t x1 -N 48 $(BUILD)/tang300-excerpt.gb2312
	@echo "--- read back from GB2312, first poems:"
	@$(BUILD)/bin/icvconv -f GB2312 -t UTF-8 $(BUILD)/tang300-excerpt.gb2312 | head -n 12

# The speed comparison with iconv(3), ICU and Python, a handle's cost and
# instruction counts, on the default build type (what distributions build).
bench:
	cmake --workflow --preset bench
	bench/run.sh build-bench

clean:
	rm -rf $(BUILD) build-bench
