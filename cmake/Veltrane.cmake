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

# vel_test(NAME SOURCES... DEPS ...): one GoogleTest executable, registered with ctest.
function(vel_test name)
  cmake_parse_arguments(VT "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${VT_SOURCES})
  target_link_libraries(${name} PRIVATE ${VT_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE VELTRANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # Discovered tests take one ENVIRONMENT entry only, so the variables every test needs
  # (no sound card, the content folder) go through `env` as the launcher instead.
  # Preferences a test leaves unset go to a folder of the build, never the player's own.
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR
    env -u VELTRANE_PREFS SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null VELTRANE_CONTENT=${CMAKE_SOURCE_DIR}/content
    XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-data)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST)
endfunction()
