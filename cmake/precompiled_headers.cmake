# Precompiled headers for the test programs: the test framework, the JSON
# library and the standard library's common parts are parsed once for all of
# them instead of once per test file.
#
# The libraries of src/ do without: their files spend their time generating
# code, not parsing, and loading a precompiled header of this size costs
# about what parsing it saves there.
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
    target_precompile_headers(${target} PRIVATE ${VEMORA_PCH_COMMON} ${P_UNPARSED_ARGUMENTS})
  endif()
endfunction()
