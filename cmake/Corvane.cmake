# Where every deliverable lands in the build tree: a program folder that
# runs as it is (libraries beside the executable, modules in System/ and lib/).
set(CORVANE_OUT ${CMAKE_BINARY_DIR}/out CACHE INTERNAL "")
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CORVANE_OUT})
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CORVANE_OUT})

# add_subdirectory for each listed folder; a sub-folder with a
# CMakeLists.txt that the list leaves out is a configuration error, so no
# folder of tests drops out of the build unseen.
function(corvane_add_listed_subdirectories)
  file(GLOB present LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(file ${present})
    get_filename_component(dir ${file} DIRECTORY)
    if(NOT dir IN_LIST ARGN)
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${dir} is not listed in ${CMAKE_CURRENT_LIST_FILE}")
    endif()
  endforeach()
  foreach(dir ${ARGN})
    add_subdirectory(${dir})
  endforeach()
endfunction()

# Stops the configuration when a target that the calling folder needs is
# missing: in a windowed build every deliverable exists.
function(corvane_require_targets)
  foreach(t ${ARGN})
    if(NOT TARGET ${t})
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR} needs the target ${t}, which the build does not define")
    endif()
  endforeach()
endfunction()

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

# What a windowed test's command starts with: an X server of its own for the
# test, whose number no other test can be handed (scripts/own-display.sh).
set(CORVANE_OWN_DISPLAY ${PROJECT_SOURCE_DIR}/scripts/own-display.sh CACHE INTERNAL "")
# The environment of every windowed test: GSettings (the file dialogs'
# memory) keeps its values in memory, so no settings writer outlives a test
# or writes into a folder the test has already removed.
set(CORVANE_GUI_TEST_ENVIRONMENT GSETTINGS_BACKEND=memory CACHE INTERNAL "")

# What every test of a sanitizer build adds to its own properties. A report
# fails the test even when a process the test started wrote it (WebKit's
# web process, the corvane executable): the test may never see that
# process's exit status, but its output reaches the test's. Instrumented
# code runs two to three times slower (ThreadSanitizer's more), so the time
# limits grow with it.
set(CORVANE_SANITIZER_TEST_PROPERTIES "")
set(CORVANE_TEST_TIME_FACTOR 1)
if(CORVANE_SANITIZE MATCHES "address|undefined")
  set(CORVANE_SANITIZER_TEST_PROPERTIES FAIL_REGULAR_EXPRESSION
    "ERROR: (Address|Leak)Sanitizer|runtime error: |ASan runtime does not come first|WebProcessAsan: cannot")
  set(CORVANE_TEST_TIME_FACTOR 3)
elseif(CORVANE_SANITIZE MATCHES "thread")
  set(CORVANE_TEST_TIME_FACTOR 5)
endif()
# A machine that does other work beside the tests (other tests, builds)
# slows each of them down again. Every time limit is written as an idle
# machine needs it and multiplied by one scale: CTest's limit of each test,
# and each wait in the tests (tests/fixtures/harness/Waits.h). Waits end on
# their events, so a wider limit costs only a test that fails.
set(CORVANE_TEST_LOAD_FACTOR 2 CACHE STRING
  "How many times slower than an idle machine the tests may run (a whole number)")
math(EXPR CORVANE_TEST_TIME_SCALE "${CORVANE_TEST_TIME_FACTOR} * ${CORVANE_TEST_LOAD_FACTOR}")

# What a windowed test holds while it runs: one of the run's displays, an X
# server with the test and mostly WebKit's web and network processes beside
# it (about one processor busy on average, two at times). Given a resource
# file (scripts/test.sh writes one), CTest runs only as many windowed tests
# at once as the file has displays and fills the other processors with
# display-free tests; without one it ignores the groups. COST, the test's
# limit, makes CTest start the longest first also on a fresh clone, where it
# knows no earlier times.
# corvane_gui_test_properties(<test> TIMEOUT s [LABELS ...] [ENVIRONMENT ...])
# TIMEOUT: the seconds an idle machine needs at most.
function(corvane_gui_test_properties name)
  cmake_parse_arguments(G "" "TIMEOUT" "LABELS;ENVIRONMENT" ${ARGN})
  math(EXPR timeout "${G_TIMEOUT} * ${CORVANE_TEST_TIME_SCALE}")
  list(APPEND G_ENVIRONMENT ${CORVANE_GUI_TEST_ENVIRONMENT})
  set_tests_properties(${name} PROPERTIES ${CORVANE_SANITIZER_TEST_PROPERTIES}
    TIMEOUT ${timeout} COST ${G_TIMEOUT} RESOURCE_GROUPS displays:1 LABELS "gui;${G_LABELS}"
    ENVIRONMENT "${G_ENVIRONMENT}")
endfunction()

# A GoogleTest executable registered with CTest.
# corvane_test(<target> SOURCES ... LIBS ... [GUI] [TIMEOUT s] [LABELS ...] [ARGS ...])
# GUI tests run each in an X server of their own and are left out of
# display-free builds; ARGS go to a GUI test's command line. TIMEOUT is
# what an idle machine needs (default 120 s).
function(corvane_test name)
  cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS;LABELS;ARGS" ${ARGN})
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
    add_test(NAME ${name} COMMAND ${CORVANE_OWN_DISPLAY} $<TARGET_FILE:${name}> ${T_ARGS})
    corvane_gui_test_properties(${name} TIMEOUT ${T_TIMEOUT} LABELS ${T_LABELS})
  else()
    # Each case is listed by running the executable when CTest starts.
    math(EXPR timeout "${T_TIMEOUT} * ${CORVANE_TEST_TIME_SCALE}")
    math(EXPR listing "5 * ${CORVANE_TEST_TIME_SCALE}")
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${listing}
      PROPERTIES ${CORVANE_SANITIZER_TEST_PROPERTIES} TIMEOUT ${timeout} LABELS "${T_LABELS}")
  endif()
endfunction()
