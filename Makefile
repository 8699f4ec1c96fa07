# The commands of the README. Release build in build/, tests in build/test/; the play folder
# lies outside build/, so `make clean` keeps the stories a user added there.
BUILD     := build
TEST_DIR  := $(BUILD)/test
FUZZ_DIR  := $(BUILD)/fuzz
PLAY_DIR  := play
PREFIX    ?= /usr/local
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
# Tests side by side, one a core up to four: the end-to-end tests that watch the program's
# moments stay steady on a busy machine.
TEST_JOBS := $(shell n=$$(nproc 2>/dev/null || echo 2); echo $$((n < 4 ? n : 4)))

.PHONY: all deps run test install uninstall bench fuzz clean format

# Only `make run` installs what building needs; `make`, `make install` and a packager's build
# leave the packages to whoever runs them.
RUN_DEPS := $(if $(filter run,$(MAKECMDGOALS)),deps)

all: $(BUILD)/CMakeCache.txt | $(RUN_DEPS)
	cmake --build $(BUILD)

deps:
	bash tools/scripts/build-deps.sh

$(BUILD)/CMakeCache.txt: | $(RUN_DEPS)
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX) \
	  -DFNISSARE_PLAY_DIR=$(CURDIR)/$(PLAY_DIR)

run: all | $(PLAY_DIR)
	cmake --build $(BUILD) --target seed-play
	cd $(PLAY_DIR) && $(CURDIR)/$(BUILD)/fnissare

# A play folder from the days it lay in build/ moves out with its stories.
$(PLAY_DIR):
	if [ -d $(BUILD)/play ]; then mv $(BUILD)/play $(PLAY_DIR); fi

test:
	bash tools/scripts/test-deps.sh
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ \
	  -DFNISSARE_SANITIZE=ON -DFNISSARE_TESTS=ON
	cmake --build $(TEST_DIR)
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
	  -DFNISSARE_FUZZ=ON -DFNISSARE_FUZZ_SECONDS=10
	cmake --build $(FUZZ_DIR)
	cd $(TEST_DIR) && ctest --output-on-failure -j$(TEST_JOBS)
	cd $(FUZZ_DIR) && ctest --output-on-failure -j$(TEST_JOBS)

# Every target at least ten minutes, side by side.
fuzz:
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
	  -DFNISSARE_FUZZ=ON -DFNISSARE_FUZZ_SECONDS=600
	cmake --build $(FUZZ_DIR)
	cd $(FUZZ_DIR) && ctest --output-on-failure -j$$(nproc)

install: all
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD)
	cmake --install $(BUILD)

# What the last `make install` put in place, and the folders it made once they are empty.
uninstall:
	cmake -DBUILD_DIR=$(CURDIR)/$(BUILD) -P tools/scripts/uninstall.cmake

# Every benchmark runs, so that one run gives all figures; a missed goal still fails the target.
bench:
	bash tools/scripts/test-deps.sh strace valgrind
	cmake -S . -B $(BUILD)/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DFNISSARE_BENCH=ON
	cmake --build $(BUILD)/bench
	cd $(BUILD)/bench && missed=0; for b in bench/*_bench; do [ -x "$$b" ] && { "$$b" || missed=1; }; done; \
	  exit $$missed

clean:
	rm -rf $(BUILD)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')
