# Most of a product file's compile time goes to the standard headers: each library
# parses them once. ccache does not keep a unit built on a precompiled header, and
# with the cache the parse is rarely repeated, so a launcher turns them off.
if(CMAKE_CXX_COMPILER_LAUNCHER)
  set(qz_pch_default OFF)
else()
  set(qz_pch_default ON)
endif()
option(QZ_PCH "Precompile the standard headers for each library" ${qz_pch_default})
function(qz_std_headers name)
  # Only under clang: g++ 12 inlines differently behind them and warns falsely.
  if(QZ_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_precompile_headers(${name} PRIVATE <algorithm> <array> <cstdint> <cstdio>
      <cstdlib> <cstring> <ctime> <filesystem> <functional> <memory> <string>
      <string_view> <unordered_map> <vector>)
  endif()
endfunction()

# One static library per folder; its sources are whatever .cpp files the folder holds.
function(qz_library name)
  cmake_parse_arguments(Q "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    # A folder whose work has not landed yet still gives its library.
    set(srcs ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${srcs} "")
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  qz_std_headers(${name})
  if(Q_DEPS)
    target_link_libraries(${name} PUBLIC ${Q_DEPS})
  endif()
endfunction()

# A program a sysop runs, one per line and for months: with the C++ runtime linked
# in, a process keeps only the parts it uses and does not relocate the whole shared
# runtime at its start (some 0.5-0.9 MB of private memory a process). Not under the
# sanitizers, which bring their own runtime.
function(qz_program name)
  if(NOT QZ_SANITIZE AND NOT QZ_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()

# The order of the whole-program runs: a fixed seed, so that a failure comes back
# with the same order (the program prints it); another seed shows another order.
set(QZ_SHUFFLE_SEED 1 CACHE STRING "Seed of the shuffled whole-program test runs (1-99999)")

option(QZ_UNITY_TESTS "Compile the test programs' files in batches (unity build)" ON)
set(QZ_UNITY_BATCH 8 CACHE STRING "Files of a test program compiled as one unit")

# A GoogleTest program of every .cpp file in a tests folder. Each case is a test of
# its own; <name>_whole runs the program once as one process in shuffled order, so
# that a case which leans on state another one left behind fails.
function(qz_gtest name)
  cmake_parse_arguments(Q "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  # A test program compiles its files a few at a time in one unit: GoogleTest's
  # header is parsed once per batch, not once per file.
  set_target_properties(${name} PROPERTIES
    UNITY_BUILD ${QZ_UNITY_TESTS} UNITY_BUILD_BATCH_SIZE ${QZ_UNITY_BATCH})
  target_link_libraries(${name} PRIVATE ${Q_DEPS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    QZ_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QZ_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QZ_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
  add_test(NAME ${name}_whole
    COMMAND ${name} --gtest_shuffle --gtest_random_seed=${QZ_SHUFFLE_SEED})
  set_tests_properties(${name}_whole PROPERTIES
    ENVIRONMENT "QZ_BIN_DIR=${CMAKE_BINARY_DIR}/bin" LABELS whole)
endfunction()

# A libFuzzer target of name.cpp (and any further SOURCES), built only with QZ_FUZZ.
# Its seed corpus is the folder corpus/name beside it. Under ctest it runs from that
# corpus for QZ_FUZZ_SECONDS; what it adds and any crash stay in the build folder.
function(qz_fuzz name)
  cmake_parse_arguments(Q "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT QZ_FUZZ)
    return()
  endif()
  add_executable(${name} ${name}.cpp ${Q_SOURCES})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${Q_DEPS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE QZ_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_dependencies(fuzz ${name})
  set(found ${CMAKE_BINARY_DIR}/fuzz/${name})
  # -timeout: an input that takes this long is a hang, a finding like a crash.
  add_test(NAME ${name}
    COMMAND sh -c "mkdir -p \"$1\" && exec \"$0\" -max_total_time=${QZ_FUZZ_SECONDS} \
-timeout=10 -close_fd_mask=3 -print_final_stats=1 -artifact_prefix=\"$1-\" \"$1\" \"$2\""
            $<TARGET_FILE:${name}> ${found} ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  math(EXPR limit "${QZ_FUZZ_SECONDS} + 120")
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT ${limit})
endfunction()
