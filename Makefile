# Entry points for a fresh checkout; the build itself is CMake with Ninja.
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: all check demo bench clean

all: $(BUILD)/build.ninja
	cmake --build $(BUILD)

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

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
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DICONV_BUILD_BENCHMARKS=ON -DICONV_BUILD_TESTS=OFF
	cmake --build build-bench
	bench/run.sh build-bench

clean:
	rm -rf $(BUILD) build-bench
