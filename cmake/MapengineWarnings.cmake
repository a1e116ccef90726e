# mapengine_warnings(TARGET...): the project's warnings, set on each target of
# ours rather than on every target of a directory, so that a project taking
# the engine in with add_subdirectory() keeps its own flags.
function(mapengine_warnings)
  foreach(t IN LISTS ARGN)
    target_compile_options(${t} PRIVATE -Wall -Wextra)
  endforeach()
endfunction()

# mapengine_no_allegro(TARGET...): targets that must build without Allegro 4
# (the core, and the programs on it alone). cmake/noallegro/ comes first on
# their include path; its allegro.h stops the build if anything of theirs
# includes Allegro 4's header.
function(mapengine_no_allegro)
  foreach(t IN LISTS ARGN)
    target_include_directories(${t} BEFORE PRIVATE ${PROJECT_SOURCE_DIR}/cmake/noallegro)
  endforeach()
endfunction()
