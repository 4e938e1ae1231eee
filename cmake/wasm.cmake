# SPDX-License-Identifier: Apache-2.0
# The C ABI as a WebAssembly module, build/wasm/orvane_core.wasm (a WASI
# reactor: no main; the host calls _initialize once, then any entry point).
# Included by the top-level CMakeLists.txt when the wasm32 toolchain file
# (cmake/wasm32-wasi.cmake) is in use; every other build is unaffected.
#
# The module exports exactly what the shared library exports: every entry
# point, orvane_core_version and the interface-description blobs (a data symbol is exported as a global holding
# its address; a host finds a blob's end by reading it, every blob being
# self-delimiting). Besides them it exports its memory and malloc/free, with
# which a host allocates the ByteBuffer and CallStatus structs that C passes
# by address on this target.

# Which names: those declared in the headers under include/ (functions,
# blob arrays, and the futures, which one macro declares per result type)
# that the shared library's version script (src/ffi/exports.map) makes
# global. A header name that no object defines fails the link.
file(READ ${PROJECT_SOURCE_DIR}/src/ffi/exports.map _map)
string(REGEX REPLACE ".*global:(.*)local:.*" "\\1" _map "${_map}")
string(REGEX MATCHALL "[A-Za-z0-9_*]+;" _patterns "${_map}")
set(_orvane_export_regex "")
foreach(pattern IN LISTS _patterns)
  string(REPLACE ";" "" pattern "${pattern}")
  string(REPLACE "*" "[A-Za-z0-9_]*" pattern "${pattern}")
  list(APPEND _orvane_export_regex "^${pattern}$")
endforeach()
list(JOIN _orvane_export_regex "|" _orvane_export_regex)

set(_orvane_wasm_exports malloc free)
file(GLOB _orvane_headers ${PROJECT_SOURCE_DIR}/include/*.h)
foreach(header IN LISTS _orvane_headers)
  file(READ ${header} _text)
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*(\\(|\\[\\])" _names "${_text}")
  string(REGEX MATCHALL "\nORVANE_CORE_FUTURE_FAMILY\\([a-z0-9_]+," _families "${_text}")
  foreach(family IN LISTS _families)
    string(REGEX REPLACE ".*\\(([a-z0-9_]+),.*" "\\1" kind "${family}")
    foreach(op poll cancel complete free)
      list(APPEND _names ffi_orvane_core_lib_future_${op}_${kind})
    endforeach()
  endforeach()
  foreach(name IN LISTS _names)
    string(REGEX REPLACE "[\\(\\[].*" "" name "${name}")
    if(name MATCHES "${_orvane_export_regex}")
      list(APPEND _orvane_wasm_exports ${name})
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES _orvane_wasm_exports)

# Position-independent code would route every global through an import table
# that a statically linked module does not need.
set_target_properties(orvane_core_static PROPERTIES POSITION_INDEPENDENT_CODE OFF)

file(GLOB _orvane_ffi_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/ffi/*.cpp)
add_executable(orvane_core_wasm ${_orvane_ffi_sources}
  ${PROJECT_SOURCE_DIR}/src/ffi/wasm/no_unwind.cpp)
target_link_libraries(orvane_core_wasm PRIVATE orvane_core_static)
target_include_directories(orvane_core_wasm PRIVATE ${PROJECT_SOURCE_DIR}/include)
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/ffi/library_version.cpp PROPERTIES
  COMPILE_DEFINITIONS "ORVANE_CORE_VERSION_STRING=\"${PROJECT_VERSION}\"")
set_target_properties(orvane_core_wasm PROPERTIES
  OUTPUT_NAME orvane_core
  SUFFIX .wasm
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
list(TRANSFORM _orvane_wasm_exports PREPEND "LINKER:--export=")
# Stripped: names and debug sections are most of an unstripped module's size.
target_link_options(orvane_core_wasm PRIVATE -mexec-model=reactor ${_orvane_wasm_exports}
  "LINKER:--strip-all")
list(LENGTH _orvane_wasm_exports _n)
message(STATUS "orvane_core.wasm exports ${_n} symbols")
