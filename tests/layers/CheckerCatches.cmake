# Runs the layer check over a small tree with known faults and fails unless it reports each one
# (and nothing that is allowed).
#   cmake -DCHECKER=<source>/cmake/CheckLayers.cmake -DFIXTURES=<this folder>/fixtures -P CheckerCatches.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(
  COMMAND ${CMAKE_COMMAND} -DVELTRANE_ROOT=${FIXTURES} -DVELTRANE_LINK_GRAPH=${FIXTURES}/links.txt -P ${CHECKER}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(text "${out}${err}")
if(rc EQUAL 0)
  message(FATAL_ERROR "the layer check passed a tree with upward links:\n${text}")
endif()
set(expected
  "vel_flight links vel_menus: flight (layer 2) must not use menus (layer 4)"
  "vel_zeppelin links vel_core: folder 'zeppelin' has no layer"
  "vel_core links vel_flight: platform (layer 0) must not use flight (layer 2)"
  "src/flight/Upward.cpp includes menus/QuickStartPanel.h: flight (layer 2) must not use menus (layer 4)"
  "src/platform/core/Engine.h includes flight/SimpleFlight.h: platform (layer 0) must not use flight (layer 2)"
  "src/flight/Upward.cpp: looks a type, field or operation up by name (TypeRegistry::) outside src/platform")
foreach(e ${expected})
  string(FIND "${text}" "${e}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the layer check did not report \"${e}\":\n${text}")
  endif()
endforeach()
set(allowed "vel_menus links vel_flight" "settings/PrefKeys.h" "menus/QuickStartPanel.h includes" "Engine.h: looks")
foreach(a ${allowed})
  string(FIND "${text}" "${a}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the layer check reported something allowed (\"${a}\"):\n${text}")
  endif()
endforeach()
message(STATUS "the layer check reports every fault of the fixture tree")
