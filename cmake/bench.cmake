# bench.cmake - the benchmarks (Google Benchmark), built with everything else
# when the library is installed and run by bench/run.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  file(GLOB BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
  add_executable(mapbench ${BENCH_SOURCES})
  target_link_libraries(mapbench PRIVATE mapengine mapwriter benchmark::benchmark)
  target_include_directories(mapbench PRIVATE ${CMAKE_SOURCE_DIR}/bench)
else()
  message(STATUS "Google Benchmark not found: mapbench is not built (scripts/deps bench)")
endif()
