# How one band of the engine is compiled: every band is the same sources with VEXA_BAND_N set.
#
#   vexa_band_kernel(N)  OBJECT library vexa_kernel_<N>: the search kernel's translation unit
#                        engine/device/zor.cu (nvcc in the CUDA build, g++ in the CPU and SIMT
#                        builds; the SIMT build compiles its GPU branch)
#   vexa_band_host(N)    OBJECT library vexa_band_<N>: the band solver, the sources of engine/'s
#                        host folders (VEXA_BAND_FOLDERS)
#   vexa_band_cpu_kernel(N out_var)
#                        the name of an OBJECT library that holds the kernel unit's CPU branch:
#                        vexa_kernel_<N> in the CPU build; in the SIMT build vexa_cpu_kernel_<N>,
#                        the unit compiled again as the CPU build compiles it (the oracle that
#                        the tests hold the GPU branch to)
#
# Both link vexa_device: the CUDA runtime in the CUDA build, the CPU device otherwise.

set(VEXA_ALL_BANDS
    64 128 192 256 384 512 640 768 896 1024 1152 1280 1408 1536 1664 1792 1920 2048 2176 2304
    2432 2560 2688 2816 2944 3072 3200 3328 3456 3584 3712 3840 3968 4096 5120 6144 7168 8192
    10240 12288 14336 16384)

# OBJECT library `target`: the kernel unit compiled for band N; CXX compiles it with g++ (the
# CPU and SIMT builds, and the CPU branch in any build), otherwise it is the build's CUDA.
function(vexa_kernel_object target N)
  cmake_parse_arguments(K "CXX" "" "" ${ARGN})
  set(src ${PROJECT_SOURCE_DIR}/engine/device/zor.cu)
  add_library(${target} OBJECT ${src})
  target_compile_definitions(${target} PUBLIC VEXA_BAND_N=${N})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC vexa_device)
  if(K_CXX)
    set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES LANGUAGE CXX)
  endif()
endfunction()

function(vexa_band_kernel N)
  if(TARGET vexa_kernel_${N})
    return()
  endif()
  if(VEXA_DEVICE STREQUAL "cuda")
    vexa_kernel_object(vexa_kernel_${N} ${N})
    vexa_device_code(vexa_kernel_${N} band_${N})
  else()
    vexa_kernel_object(vexa_kernel_${N} ${N} CXX)
    vexa_cpu_device_code(vexa_kernel_${N})
  endif()
endfunction()

function(vexa_band_cpu_kernel N out_var)
  if(VEXA_DEVICE STREQUAL "cpu")
    vexa_band_kernel(${N})
    set(${out_var} vexa_kernel_${N} PARENT_SCOPE)
    return()
  endif()
  set(${out_var} vexa_cpu_kernel_${N} PARENT_SCOPE)
  if(TARGET vexa_cpu_kernel_${N})
    return()
  endif()
  vexa_kernel_object(vexa_cpu_kernel_${N} ${N} CXX)
  vexa_cpu_branch_code(vexa_cpu_kernel_${N})
endfunction()

# The band solver's sources: every .cpp of these folders of engine/ is compiled once per band,
# as one unity translation unit, so that names local to one source must differ from those of
# every other (ARCHITECTURE.md). engine/multi/*.cpp (registry, entry points) is compiled once
# per library; engine/device/ is the kernel's unit.
set(VEXA_BAND_FOLDERS band islands matrix params records result solve)
set(VEXA_BAND_SOURCES)
foreach(folder ${VEXA_BAND_FOLDERS})
  file(GLOB folder_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/engine/${folder}/*.cpp)
  list(APPEND VEXA_BAND_SOURCES ${folder_sources})
endforeach()

function(vexa_band_host N)
  if(TARGET vexa_band_${N})
    return()
  endif()
  add_library(vexa_band_${N} OBJECT ${VEXA_BAND_SOURCES})
  target_compile_definitions(vexa_band_${N} PUBLIC VEXA_BAND_N=${N})
  target_include_directories(vexa_band_${N} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(vexa_band_${N} PUBLIC vexa_device vexa_support Threads::Threads)
  set_target_properties(vexa_band_${N} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
endfunction()
