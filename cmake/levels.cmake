# levels.cmake - the level file library (level text to map and back),
# fmpbuild over it, and the level-text fuzz target's replay test.

add_library(fmplevelfile STATIC
  ${CMAKE_SOURCE_DIR}/tools/levelfile.cpp
  ${CMAKE_SOURCE_DIR}/tools/levelfile_build.cpp
  ${CMAKE_SOURCE_DIR}/tools/levelfile_from.cpp)
target_include_directories(fmplevelfile PUBLIC ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(fmplevelfile PUBLIC mapwriter fmppicture fmpcli mapengine)

add_executable(fmpbuild ${CMAKE_SOURCE_DIR}/tools/fmpbuild.cpp)
target_link_libraries(fmpbuild PRIVATE fmplevelfile)

# The builder's tests call the library as well as the command.
function(levels_wire_tests)
  foreach(t test_fmpbuild test_mapwriter)
    if(TARGET ${t})
      target_link_libraries(${t} PRIVATE fmplevelfile)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL levels_wire_tests)
