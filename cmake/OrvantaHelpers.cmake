# Each library exposes only its own folder through an include root of its own
# (build/inc/<library>/<folder> -> source/<folder>), so headers are included as
# "core/X.h" and a header of a higher layer is simply not found: an include that
# points the wrong way fails the build.
function(orvanta_include_root target folder)
  set(root ${CMAKE_BINARY_DIR}/inc/${target})
  file(MAKE_DIRECTORY ${root})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# Writes a placeholder source only when its text changes, so that a CMake run
# leaves its time stamp, and with it the library and everything linked to it, alone.
function(orvanta_stub_source path text)
  file(CONFIGURE OUTPUT ${path} CONTENT "${text}\n" @ONLY)
endfunction()

# orvanta_library(<name> FOLDER <dir> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
function(orvanta_library name)
  cmake_parse_arguments(L "" "FOLDER" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  orvanta_include_root(${name} ${L_FOLDER})
  target_link_libraries(${name} PUBLIC ${L_PUBLIC_LIBS} PRIVATE ${L_PRIVATE_LIBS})
endfunction()

# The helpers several test programs list among their sources (the private
# servers, the child processes): compiled once, into orvanta_test_servers and
# orvanta_test_support (tests/CMakeLists.txt), not into each program.
set(ORVANTA_SHARED_TEST_SOURCES
  ${CMAKE_SOURCE_DIR}/tests/support/XvfbServer.cpp ${CMAKE_SOURCE_DIR}/tests/support/ServerProcess.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/PulseServer.cpp ${CMAKE_SOURCE_DIR}/tests/support/XWindows.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/ChildProcess.cpp)

# Test code is built for a short build, not for speed: the code under test
# keeps the build's own optimisation in its libraries.
set(ORVANTA_TEST_OPTIMIZE -O1)

# orvanta_test(<name> SOURCES ... LIBS ... [LABEL unit|integration] [QT] [SERIAL] [LOCK name] [TIMEOUT s]
#              [PROCESSORS n])
# One GoogleTest executable, discovered at test time so that the build never runs it.
# QT: the test gets a QApplication on the offscreen platform (tests/support/QtTestMain.cpp).
# SERIAL: its cases run while no other test runs (recordings on the real clock).
# LOCK: its cases run one at a time with every other case of that lock, and
# beside the rest.
# PROCESSORS: each case counts as n of CTest's parallel slots.
function(orvanta_test name)
  cmake_parse_arguments(T "QT;SERIAL" "LABEL;TIMEOUT;PROCESSORS;LOCK" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(NOT T_PROCESSORS)
    set(T_PROCESSORS 1)
  endif()
  set(own_sources)
  foreach(src IN LISTS T_SOURCES)
    get_filename_component(path ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT path IN_LIST ORVANTA_SHARED_TEST_SOURCES)
      list(APPEND own_sources ${src})
    endif()
  endforeach()
  add_executable(${name} ${own_sources})
  # -fPIC as the shared header was made with (the Qt programs get it from Qt).
  target_compile_options(${name} PRIVATE ${ORVANTA_TEST_OPTIMIZE} -fPIC)
  target_precompile_headers(${name} REUSE_FROM orvanta_test_pch)
  target_link_libraries(${name} PRIVATE ${T_LIBS} orvanta_test_servers orvanta_test_support GTest::gmock)
  if(T_QT)
    target_link_libraries(${name} PRIVATE orvanta_test_qtmain)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  add_dependencies(${name} orvanta_data)
  set(serial FALSE)
  if(T_SERIAL)
    set(serial TRUE)
  endif()
  set(lock)
  if(T_LOCK)
    set(lock RESOURCE_LOCK ${T_LOCK})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${ORVANTA_BIN_DIR}
    # One variable only: the discovered tests keep just the first entry of a
    # list here. The tree's folders are compiled into the test support.
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} RUN_SERIAL ${serial} PROCESSORS ${T_PROCESSORS} ${lock}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# orvanta_subsystem(<name> FOLDER <dir> [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A subsystem library takes every .cpp under its folder; until the first one
# lands it is built from an empty stub so that the link chain stands.
function(orvanta_subsystem name)
  cmake_parse_arguments(S "" "FOLDER" "PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${S_FOLDER}/*.cpp)
  if(NOT srcs)
    set(stub ${CMAKE_BINARY_DIR}/stubs/${name}.cpp)
    orvanta_stub_source(${stub} "// ${name} has no sources yet")
    set(srcs ${stub})
  endif()
  orvanta_library(${name} FOLDER ${S_FOLDER} SOURCES ${srcs}
    PUBLIC_LIBS ${S_PUBLIC_LIBS} PRIVATE_LIBS ${S_PRIVATE_LIBS})
endfunction()

# Adds every direct subfolder of the current folder that has a CMakeLists.txt.
function(orvanta_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
