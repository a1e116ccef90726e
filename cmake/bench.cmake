# The benchmark suite: one executable, mapbench, from the sources in bench/.
# The normal build compiles it so that it never rots; bench/run builds it in
# Release in its own folder and runs it. Without Google Benchmark installed
# the suite is left out with a note (scripts/deps bench installs it).
find_package(benchmark QUIET)
if(benchmark_FOUND)
  file(GLOB BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
  add_executable(mapbench ${BENCH_SOURCES})
  target_link_libraries(mapbench PRIVATE mapengine mapwriter gameframe benchmark::benchmark)
  set_target_properties(mapbench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
else()
  message(STATUS "Google Benchmark not found: bench/ is not built (scripts/deps bench)")
endif()
