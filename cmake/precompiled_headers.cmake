# Precompiled headers: the JSON library and the standard library's common
# parts (and, for the test programs, the test framework) are parsed once
# instead of once per file. The libraries of src/ share one made by
# vemora_base; the JSON library alone takes a few seconds to parse, which
# is about a fifth of what an optimised file of ours costs to compile.
#
# Only headers from outside the tree go in: a header of ours in a
# precompiled header would reach every file unseen, and a file could then
# lean on a header it never names. A target reuses another's (REUSE_FROM)
# only when both compile with the same options; GCC checks, and
# -Winvalid-pch (which CMake adds) says so when it cannot use one.
#
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without them, which also shows
# a file that forgot an include the precompiled header hid.

# The standard headers more than a few dozen of our files include, and the
# JSON library (most files reach it through base/json/record.h).
set(VEMORA_PCH_COMMON
  <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio>
  <cstdlib> <cstring> <expected> <filesystem> <fstream> <functional> <limits>
  <map> <memory> <mutex> <optional> <sstream> <string> <string_view>
  <system_error> <thread> <utility> <vector>
  <nlohmann/json.hpp>)

# vemora_precompile(<target> [<header>...]) gives <target> a precompiled
# header of VEMORA_PCH_COMMON and the <header>s; vemora_precompile(<target>
# REUSE <other>) makes it use <other>'s.
function(vemora_precompile target)
  cmake_parse_arguments(P "" "REUSE" "" ${ARGN})
  if(P_REUSE)
    target_precompile_headers(${target} REUSE_FROM ${P_REUSE})
  else()
    # For C++ only: a target may hold C files (the Wayland glue).
    set(headers "")
    foreach(header IN LISTS VEMORA_PCH_COMMON P_UNPARSED_ARGUMENTS)
      string(REGEX REPLACE ">$" "$<ANGLE-R>" header "${header}")
      list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
    endforeach()
    target_precompile_headers(${target} PRIVATE ${headers})
  endif()
endfunction()
