# Precompiled headers: the standard library's headers that nearly every
# source includes are compiled once per build and reused by every library
# and program (REUSE_FROM), in place of each unity batch parsing them again;
# without optimisation (the sanitizer build) that parsing is about half of a
# batch's time. The compiler takes a precompiled header only when made with
# the same code model and flags, so libraries (-fPIC) and programs (-fPIE)
# each have a holder, and targets with options of their own (visibility,
# the test programs' -Og, whose holder is in tests/) keep theirs. A source
# must then not define a macro that changes the standard headers before its
# first include.
set(FOLIOKA_PRECOMPILED_STD_HEADERS
  <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstdio> <cstdlib> <cstring>
  <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream>
  <string> <thread> <unordered_map> <vector>)

function(folioka_pch_holder name position_independent)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/${name}.cpp
       CONTENT "// Holds the precompiled standard headers.\n")
  add_library(${name} OBJECT ${CMAKE_BINARY_DIR}/${name}.cpp)
  if(NOT position_independent)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${name} PRIVATE -fPIE)
  endif()
  target_compile_options(${name} PRIVATE -pthread)
  target_precompile_headers(${name} PRIVATE ${FOLIOKA_PRECOMPILED_STD_HEADERS})
endfunction()

function(folioka_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    folioka_collect_targets(${subdir} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

folioka_pch_holder(folioka_library_pch ON)
folioka_pch_holder(folioka_program_pch OFF)

folioka_collect_targets(${CMAKE_SOURCE_DIR} folioka_all_targets)
get_property(folioka_common_options DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY COMPILE_OPTIONS)
foreach(target ${folioka_all_targets})
  get_target_property(type ${target} TYPE)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(options ${target} COMPILE_OPTIONS)
  get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
  get_target_property(own ${target} PRECOMPILE_HEADERS)
  get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
  if(dir MATCHES "^${CMAKE_SOURCE_DIR}/bench" OR NOT options STREQUAL folioka_common_options
     OR visibility OR own OR reused)
    continue()
  endif()
  # -pthread (most targets have it from the desktop libraries' flags)
  # defines a macro the header was made with.
  if(type STREQUAL "EXECUTABLE")
    target_precompile_headers(${target} REUSE_FROM folioka_program_pch)
    target_compile_options(${target} PRIVATE -pthread)
  elseif(type MATCHES "^(STATIC|SHARED|MODULE)_LIBRARY$")
    target_precompile_headers(${target} REUSE_FROM folioka_library_pch)
    target_compile_options(${target} PRIVATE -pthread)
  endif()
endforeach()
