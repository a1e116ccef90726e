# mapengine_warnings(TARGET...): the project's warnings, set on each target of
# ours rather than on every target of a directory, so that a project taking
# the engine in with add_subdirectory() keeps its own flags.
function(mapengine_warnings)
  foreach(t IN LISTS ARGN)
    target_compile_options(${t} PRIVATE -Wall -Wextra)
  endforeach()
endfunction()
