# The command-line map tools: fmpinfo (inspect and validate) and fmprender
# (render to PNG). Both run headless and land in the build folder.
pkg_check_modules(LOADPNG REQUIRED IMPORTED_TARGET loadpng)

find_package(nlohmann_json 3 REQUIRED)
add_library(fmptoolsupport STATIC
  ${CMAKE_SOURCE_DIR}/tools/toolsupport.cpp
  ${CMAKE_SOURCE_DIR}/tools/fmpscan.cpp
  ${CMAKE_SOURCE_DIR}/tools/fmpinfo_report.cpp
  ${CMAKE_SOURCE_DIR}/tools/fmpinfo_print.cpp)
target_include_directories(fmptoolsupport PUBLIC ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(fmptoolsupport PUBLIC mapengine fmpcli nlohmann_json::nlohmann_json)

add_executable(fmpinfo ${CMAKE_SOURCE_DIR}/tools/fmpinfo.cpp)
target_link_libraries(fmpinfo PRIVATE fmptoolsupport mapengine)
set_target_properties(fmpinfo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

add_executable(fmprender ${CMAKE_SOURCE_DIR}/tools/fmprender.cpp ${CMAKE_SOURCE_DIR}/tools/fmprender_draw.cpp)
target_link_libraries(fmprender PRIVATE fmptoolsupport fmppicture_bitmap mapengine)
set_target_properties(fmprender PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})


# tests/test_tools.cpp runs the two programs: it finds them in the build
# folder and reads PNGs back. Its target is made after this file is read, so
# the settings go on the source and are attached once the target exists.
set_property(SOURCE ${CMAKE_SOURCE_DIR}/tests/test_tools.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS TOOLS_DIR="${CMAKE_BINARY_DIR}")
function(fmptools_attach_tests)
  if(TARGET test_tools)
    add_dependencies(test_tools fmpinfo fmprender)
    target_link_libraries(test_tools PRIVATE PkgConfig::LOADPNG fmptoolsupport fmppicture)
  endif()
endfunction()
cmake_language(DEFER CALL fmptools_attach_tests)

# What every tool shares: bounded input, safe output, checked numbers (no
# Allegro), and the one checked picture reader over stb_image.
find_package(ZLIB REQUIRED)
add_library(fmpcli STATIC ${CMAKE_SOURCE_DIR}/tools/cli.cpp ${CMAKE_SOURCE_DIR}/tools/outfile.cpp)
target_include_directories(fmpcli PUBLIC ${CMAKE_SOURCE_DIR}/tools)
add_library(fmppicture STATIC ${CMAKE_SOURCE_DIR}/tools/picture.cpp)
target_include_directories(fmppicture PUBLIC ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(fmppicture PUBLIC fmpcli PRIVATE ZLIB::ZLIB)
add_library(fmppicture_bitmap STATIC ${CMAKE_SOURCE_DIR}/tools/picture_bitmap.cpp)
target_link_libraries(fmppicture_bitmap PUBLIC fmppicture PkgConfig::ALLEGRO)
