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
  if(Q_DEPS)
    target_link_libraries(${name} PUBLIC ${Q_DEPS})
  endif()
endfunction()

# The order of the whole-program runs: a fixed seed, so that a failure comes back
# with the same order (the program prints it); another seed shows another order.
set(QZ_SHUFFLE_SEED 1 CACHE STRING "Seed of the shuffled whole-program test runs (1-99999)")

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
