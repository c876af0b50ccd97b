# Checks the layers over the link graph the configure step wrote and over the sources:
#   cmake -DVELTRANE_ROOT=<source dir> -DVELTRANE_LINK_GRAPH=<build>/layers/links.txt -P CheckLayers.cmake
# Fails with one line per upward link, upward include or by-name lookup outside src/platform.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)

if(NOT VELTRANE_ROOT OR NOT VELTRANE_LINK_GRAPH)
  message(FATAL_ERROR "CheckLayers.cmake needs -DVELTRANE_ROOT=... and -DVELTRANE_LINK_GRAPH=...")
endif()
if(NOT EXISTS ${VELTRANE_LINK_GRAPH})
  message(FATAL_ERROR "no link graph at ${VELTRANE_LINK_GRAPH}: run the configure step first")
endif()
file(STRINGS ${VELTRANE_LINK_GRAPH} links)
list(LENGTH links edges)
vel_check_links("${links}" errors)
vel_check_sources(${VELTRANE_ROOT} source_errors)
list(APPEND errors ${source_errors})
if(errors)
  list(LENGTH errors n)
  string(REPLACE ";" "\n  " text "${errors}")
  message(FATAL_ERROR "${n} layer problem(s):\n  ${text}\nThe layers are listed in cmake/Layers.cmake.")
endif()
message(STATUS "layers: ${edges} links between our libraries and every include keep their layers")
