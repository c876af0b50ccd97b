# vel_precompiled_headers(TARGET KIND HEADER): the targets of a kind (modules, tests) share one
# precompiled header, built by a small target of their kind that nothing links to. A file whose
# flags differ from it where it matters gets the header's text instead, so nothing breaks.
# VELTRANE_PCH=OFF builds without them (to check that every file includes what it uses).
option(VELTRANE_PCH "Precompiled headers for the common standard and GLM headers" ON)
function(vel_precompiled_headers target kind header)
  if(NOT VELTRANE_PCH)
    return()
  endif()
  set(holder vel_pch_${kind})
  if(NOT TARGET ${holder})
    if(kind STREQUAL "module")
      add_library(${holder} OBJECT ${CMAKE_SOURCE_DIR}/cmake/PrecompiledStub.cpp)
      target_compile_options(${holder} PRIVATE -Wall -Wextra -Wno-unused-parameter)
    else()
      add_executable(${holder} ${CMAKE_SOURCE_DIR}/cmake/PrecompiledMain.cpp)
      target_link_libraries(${holder} PRIVATE GTest::gtest GTest::gmock)
      vel_test_flags(${holder})
    endif()
    target_compile_definitions(${holder} PRIVATE GLM_FORCE_CTOR_INIT)
    target_compile_options(${holder} PRIVATE -pthread)
    target_precompile_headers(${holder} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endif()
  # -pthread everywhere (most targets get it from their libraries anyway), since a precompiled
  # header serves only files that agree with it on it.
  target_compile_options(${target} PRIVATE -pthread)
  target_precompile_headers(${target} REUSE_FROM ${holder})
endfunction()

# vel_unity(TARGET): the target's files compile in combined units of up to sixteen files (far less
# header parsing and fewer copies of the same template code). A file that cannot share a unit
# (a helper of its own under a name another file of the target also uses) is marked in its
# folder: set_source_files_properties(X.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON).
# VELTRANE_UNITY=OFF compiles every file on its own (to check that each includes what it uses).
option(VELTRANE_UNITY "Compile the files of each library and test in combined units" ON)
set(VELTRANE_UNITY_BATCH 16 CACHE STRING "Files per combined unit")
function(vel_unity target)
  if(VELTRANE_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VELTRANE_UNITY_BATCH})
  endif()
endfunction()

# The tests' own code compiles at -Og with line tables only (-g1) in optimised builds with debug
# information: it checks, it does not run the game's hot loops (those sit in the libraries it
# links, which keep -O2 and full debug information), and so it compiles in about half the time.
# Failures still point at their file and line; VELTRANE_TEST_FLAGS="" keeps the libraries'.
set(VELTRANE_TEST_FLAGS "-Og;-g1" CACHE STRING "Compile flags of the test programs' own code in RelWithDebInfo builds")
function(vel_test_flags target)
  foreach(flag ${VELTRANE_TEST_FLAGS})
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:${flag}>)
  endforeach()
  # The precompiled header defines it anyway; the same definition lets it serve every test.
  target_compile_definitions(${target} PRIVATE GLM_FORCE_CTOR_INIT)
endfunction()

# vel_module(NAME SOURCES... [DEPS ...] [PKG ...])
# A shared library per facility under src/platform/NAME or game folder; headers are
# included as "platform/NAME/X.h" or "NAME/X.h" from src/.
function(vel_module name)
  cmake_parse_arguments(VM "" "" "SOURCES;DEPS;PKG" ${ARGN})
  add_library(${name} SHARED ${VM_SOURCES})
  # Installed beside each other under lib/veltrane, where the executable looks for them.
  set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${name} LIBRARY DESTINATION lib/veltrane)
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  vel_precompiled_headers(${name} module ${CMAKE_SOURCE_DIR}/cmake/Precompiled.h)
  vel_unity(${name})
  if(VM_DEPS)
    target_link_libraries(${name} PUBLIC ${VM_DEPS})
  endif()
  foreach(p ${VM_PKG})
    string(REPLACE "-" "_" pvar ${p})
    string(TOUPPER ${pvar} pvar)
    pkg_check_modules(${pvar} REQUIRED IMPORTED_TARGET ${p})
    target_link_libraries(${name} PRIVATE PkgConfig::${pvar})
  endforeach()
endfunction()

# vel_test(NAME SOURCES... DEPS ... [COST SECONDS]): one GoogleTest executable, registered with
# ctest. COST marks a binary whose tests run whole game sessions (seconds each): ctest starts
# those first, so that two jobs do not end on one long test while the other waits.
function(vel_test name)
  cmake_parse_arguments(VT "" "COST" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${VT_SOURCES})
  target_link_libraries(${name} PRIVATE ${VT_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE VELTRANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  vel_test_flags(${name})
  vel_precompiled_headers(${name} test ${CMAKE_SOURCE_DIR}/cmake/PrecompiledTests.h)
  vel_unity(${name})
  # Discovered tests take one ENVIRONMENT entry only, so the variables every test needs
  # (no sound card, the content folder) go through `env` as the launcher instead.
  # Preferences a test leaves unset go to a folder of the build, never the player's own.
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR
    env -u VELTRANE_PREFS SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null VELTRANE_CONTENT=${CMAKE_SOURCE_DIR}/content
    XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-data)
  set(properties "")
  if(VT_COST)
    set(properties PROPERTIES COST ${VT_COST})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST ${properties})
endfunction()
