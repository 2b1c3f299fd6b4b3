# Where every deliverable lands in the build tree: a program folder that
# runs as it is (libraries beside the executable, modules in System/ and lib/).
set(CORVANE_OUT ${CMAKE_BINARY_DIR}/out CACHE INTERNAL "")
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CORVANE_OUT})
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CORVANE_OUT})

# A shared library of the system: one copy per process of every hook it holds.
function(corvane_library name)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CORVANE_OUT}
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN")
endfunction()

# A module library: no "lib" prefix, built so that dlclose really unloads it
# (no STB_GNU_UNIQUE symbols), finding the system's libraries one folder up.
# corvane_module(<target> OUTPUT_DIR <dir> SOURCES ...)
function(corvane_module name)
  cmake_parse_arguments(M "" "OUTPUT_DIR;OUTPUT_NAME" "SOURCES" ${ARGN})
  add_library(${name} MODULE ${M_SOURCES})
  if(NOT M_OUTPUT_NAME)
    set(M_OUTPUT_NAME ${name})
  endif()
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${M_OUTPUT_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${M_OUTPUT_DIR}
    BUILD_RPATH "$ORIGIN;$ORIGIN/.."
    INSTALL_RPATH "$ORIGIN;$ORIGIN/..")
  target_compile_options(${name} PRIVATE -fno-gnu-unique)
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
endfunction()

# A GoogleTest executable registered with CTest.
# corvane_test(<target> SOURCES ... LIBS ... [GUI] [TIMEOUT s] [LABELS ...])
# GUI tests run each in their own X server (xvfb-run -a) and are left out of
# display-free builds.
function(corvane_test name)
  cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(T_GUI AND NOT CORVANE_GUI)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin
    BUILD_RPATH "${CORVANE_OUT}")
  target_compile_definitions(${name} PRIVATE CORVANE_OUT="${CORVANE_OUT}"
    CORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(T_GUI)
    add_test(NAME ${name}
      COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "gui;${T_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
      PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
  endif()
endfunction()
