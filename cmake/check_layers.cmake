# Fails when a source file includes a header of a layer above its own, or
# when a feature's pure rules include another feature's folder.
#
#   cmake -DSRC_DIR=<src> -DSTAMP=<file> -P check_layers.cmake
#
# Layers, lowest first: base, platform, store, core, the features' pure rules,
# host, the features' *_commands / *_view / *_tick, app (with web/ and the
# program's entry files). Shared code moves down a layer, never sideways.
cmake_policy(SET CMP0057 NEW)
set(features care presence desktop_ui travel ai receipts backup updater telemetry)

function(layer_of rel out_rank out_feature)
  set(feature "")
  string(REGEX MATCH "^[^/]+" top "${rel}")
  get_filename_component(name "${rel}" NAME)
  if(top STREQUAL "base")
    set(rank 0)
  elseif(top STREQUAL "platform")
    set(rank 1)
  elseif(top STREQUAL "store")
    set(rank 2)
  elseif(top STREQUAL "core")
    set(rank 3)
  elseif(top STREQUAL "host")
    set(rank 5)
  elseif(top IN_LIST features)
    set(feature "${top}")
    if(name MATCHES "_(commands|view|tick)\\.(h|cpp)$")
      set(rank 6)
    else()
      set(rank 4)
    endif()
  else()
    set(rank 7)
  endif()
  set(${out_rank} ${rank} PARENT_SCOPE)
  set(${out_feature} "${feature}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${SRC_DIR}" "${SRC_DIR}/*.h" "${SRC_DIR}/*.cpp")
set(errors "")
foreach(rel IN LISTS sources)
  layer_of("${rel}" rank feature)
  file(STRINGS "${SRC_DIR}/${rel}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*$" "\\1" header "${line}")
    if(NOT EXISTS "${SRC_DIR}/${header}")
      continue()  # generated or outside the tree
    endif()
    layer_of("${header}" header_rank header_feature)
    if(header_rank GREATER rank)
      string(APPEND errors "  ${rel} includes ${header}, a layer above it\n")
    elseif(rank EQUAL 4 AND header_rank EQUAL 4 AND NOT header_feature STREQUAL feature)
      string(APPEND errors "  ${rel} includes ${header}: features' pure rules never include another feature; move what both need down to core/\n")
    endif()
  endforeach()
endforeach()

if(errors)
  message(FATAL_ERROR "Includes that break the layering:\n${errors}")
endif()
file(WRITE "${STAMP}" "")
