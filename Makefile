# Vendra — two commands: `make run` and `make test` (each installs and builds first).
BUILD_DIR ?= build
OPTIONS := VENDRA_APP_IDENTIFIER VENDRA_UPDATER_ENDPOINT VENDRA_UPDATER_PUBKEY VENDRA_API_URL
# An option given on the command line or in the environment reaches the CMake cache;
# otherwise the cached (or default) value stays.
CMAKE_DEFS := $(foreach v,$(OPTIONS),$(if $(filter command line environment,$(origin $(v))),-D$(v)=$($(v))))

.PHONY: all deps configure build run test bench clean

all: build

deps:
	@scripts/deps.sh

configure:
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_DEFS) > /dev/null

build: configure
	@cmake --build $(BUILD_DIR)

run: deps build
	@scripts/run.sh

test: deps build
	@scripts/test.sh

bench: deps build
	@scripts/bench.sh

clean:
	rm -rf $(BUILD_DIR) front-boutique/dist front-boutique/.angular
