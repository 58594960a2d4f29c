# The short front door of the CMake build. `make solve` and `make test` set up everything on a
# fresh machine (missing Debian packages are installed when run as root).
BUILD   ?= build
JOBS    ?= $(shell nproc)
CMAKE   := cmake
# Optional: BANDS="64;1024" builds only those bands (quick local builds).
CONFIG  := -DCMAKE_BUILD_TYPE=Release $(if $(BANDS),-DVEXA_BANDS="$(BANDS)") $(CMAKE_FLAGS)
MODEL   ?= models/G43.txt.gz
SOLVE_ARGS ?= time_limit=5 verbose=1

# The SIMT build's bands when BANDS is not given: the kernel tests' bands.
SIMT_BANDS := 64;1024;12288;16384

.PHONY: all build test solve multi cuda cuda-reports cuda-check simt asan tsan deps clean

all: build

deps:
	@bash tools/install-deps.sh

build: deps
	$(CMAKE) -S . -B $(BUILD) $(CONFIG)
	$(CMAKE) --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

solve: build
	$(BUILD)/bin/vexa_solve $(MODEL) $(SOLVE_ARGS)

multi:
	$(MAKE) build BANDS=all

cuda: deps
	$(CMAKE) -S . -B build-cuda -DVEXA_DEVICE=cuda $(CONFIG)
	$(CMAKE) --build build-cuda -j $(JOBS)

# Every band's kernel alone (no band solvers, no link), its ptxas report kept in .ci/ptxas/.
cuda-reports: deps
	$(CMAKE) -S . -B build-cuda -DVEXA_DEVICE=cuda -DCMAKE_BUILD_TYPE=Release -DVEXA_BANDS=all \
	  $(CMAKE_FLAGS)
	$(CMAKE) --build build-cuda -j $(JOBS) --target vexa_kernels
	bash .ci/kernel-reports.sh save build-cuda

# The CUDA build of the bands that confirm the kept reports, then the check of every report.
cuda-check:
	$(MAKE) cuda BANDS="$$(bash .ci/kernel-reports.sh bands)"
	bash .ci/kernel-reports.sh check build-cuda

simt: deps
	$(CMAKE) -S . -B build-simt -DVEXA_DEVICE=simt -DCMAKE_BUILD_TYPE=Release \
	  -DVEXA_BANDS="$(if $(BANDS),$(BANDS),$(SIMT_BANDS))" $(CMAKE_FLAGS)
	$(CMAKE) --build build-simt -j $(JOBS)
	cd build-simt && ctest -L simt --output-on-failure -j $(JOBS)

asan:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DVEXA_SANITIZE=address,undefined,float-cast-overflow $(CMAKE_FLAGS)"

tsan:
	$(MAKE) test BUILD=build-tsan CMAKE_FLAGS="-DVEXA_SANITIZE=thread $(CMAKE_FLAGS)"

clean:
	rm -rf build build-cuda build-simt build-asan build-tsan
