# mapengine_man_pages(TOOL "summary" ...): a manual page for each tool, made
# by help2man from its --help and --version, and installed with the tools.
find_program(MAPENGINE_HELP2MAN help2man)

function(mapengine_man_pages)
  if(NOT MAPENGINE_HELP2MAN)
    message(STATUS "help2man not found: the tools get no manual pages (scripts/deps build)")
    return()
  endif()
  set(pages)
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args tool summary)
    set(page ${PROJECT_BINARY_DIR}/man/${tool}.1)
    add_custom_command(
      OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${MAPENGINE_HELP2MAN} --no-info --name=${summary} --output=${page}
              $<TARGET_FILE:${tool}>
      DEPENDS ${tool}
      COMMENT "Writing the manual page of ${tool}"
      VERBATIM)
    list(APPEND pages ${page})
  endwhile()
  add_custom_target(man_pages ALL DEPENDS ${pages})
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
