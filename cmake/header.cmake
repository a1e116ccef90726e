# The public header compiles on its own (built with every target).
add_library(header_alone OBJECT ${CMAKE_SOURCE_DIR}/tests/header_alone.cpp)
target_compile_options(header_alone PRIVATE -Werror)
target_link_libraries(header_alone PRIVATE mapengine)
