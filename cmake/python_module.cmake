# SPDX-License-Identifier: Apache-2.0
# orvane_python_module(<target> <exports map> <sources...>): one CPython
# extension module of the wheel, built over the limited API of CPython 3.8
# (file <name>.abi3.so, loadable by every CPython from 3.8 on), linked with
# the core library, exporting only what the version script lists.
function(orvane_python_module target exports_map)
  if(CMAKE_VERSION VERSION_GREATER_EQUAL 3.26)
    find_package(Python 3.8 REQUIRED COMPONENTS Interpreter Development.SABIModule)
    Python_add_library(${target} MODULE USE_SABI 3.8 WITH_SOABI ${ARGN})
  else()
    # Older CMake knows no stable-ABI component: build a plain module and name
    # it as the stable ABI names it (Py_LIMITED_API is set in python.hpp).
    find_package(Python 3.8 REQUIRED COMPONENTS Interpreter Development.Module)
    Python_add_library(${target} MODULE ${ARGN})
    set_target_properties(${target} PROPERTIES SUFFIX ".abi3${CMAKE_SHARED_MODULE_SUFFIX}")
  endif()

  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PRIVATE orvane_core_static)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_link_options(${target} PRIVATE "LINKER:--version-script=${exports_map}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${exports_map})
  endif()
endfunction()
