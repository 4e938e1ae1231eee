# SPDX-License-Identifier: Apache-2.0
# Cross-compiling the C ABI to WebAssembly (wasm32, WASI preview 1) with
# Zig's clang, which carries the WASI C library and libc++ for that target.
# scripts/wasm.sh writes the compiler wrappers (CMake wants one executable per
# tool) into a directory and passes it as ORVANE_WASM_TOOLS.
#
# The target has no threads: the build is single-threaded (a Session's lock
# does nothing) and only the WebAssembly module of the C ABI is built.
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)

if(NOT ORVANE_WASM_TOOLS AND DEFINED ENV{ORVANE_WASM_TOOLS})
  set(ORVANE_WASM_TOOLS $ENV{ORVANE_WASM_TOOLS})
endif()
if(NOT ORVANE_WASM_TOOLS)
  message(FATAL_ERROR "set ORVANE_WASM_TOOLS to the directory of the wasm32 compiler wrappers "
                      "(scripts/wasm.sh does)")
endif()
# Try-compiles run in other directories and need the same tools.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVANE_WASM_TOOLS)

set(CMAKE_C_COMPILER ${ORVANE_WASM_TOOLS}/cc)
set(CMAKE_CXX_COMPILER ${ORVANE_WASM_TOOLS}/c++)
set(CMAKE_AR ${ORVANE_WASM_TOOLS}/ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${ORVANE_WASM_TOOLS}/ranlib CACHE FILEPATH "")
# Try-compiles link a static library: no WASI runtime is needed to configure.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(ORVANE_WASM ON CACHE BOOL "Build the C ABI as a WebAssembly module" FORCE)
# Tests, benchmarks, the shared library and the Python module need a native
# host; only the module is built for this target.
foreach(_orvane_native_only ORVANE_TESTS ORVANE_BENCH ORVANE_FFI ORVANE_PYTHON ORVANE_FUZZ)
  set(${_orvane_native_only} OFF CACHE BOOL "" FORCE)
endforeach()
