# mapengine_man_pages(TOOL "summary" ...): a manual page for each tool, made
# by our manpage program (tools/manpage.cpp) from the tool's own --help, the
# one text of its manual, and installed compressed with the tools. The page
# carries the date of the version (MAPENGINE_RELEASE_DATE), so that it is the
# same whenever it is made.
function(mapengine_man_pages)
  set(pages)
  set(args ${ARGN})
  find_program(MAPENGINE_GZIP gzip)
  while(args)
    list(POP_FRONT args tool summary)
    set(page ${PROJECT_BINARY_DIR}/man/${tool}.1)
    set(commands
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND manpage $<TARGET_FILE:${tool}> ${MAPENGINE_RELEASE_DATE} ${page})
    set(outputs ${page})
    if(MAPENGINE_GZIP)
      list(APPEND commands COMMAND ${MAPENGINE_GZIP} -9nkf ${page})
      list(APPEND outputs ${page}.gz)
    endif()
    add_custom_command(
      OUTPUT ${outputs}
      ${commands}
      DEPENDS ${tool} manpage
      COMMENT "Writing the manual page of ${tool}"
      VERBATIM)
    list(APPEND pages ${outputs})
    list(GET outputs -1 installed)
    install(FILES ${installed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endwhile()
  add_custom_target(man_pages ALL DEPENDS ${pages})
  # The pages as man(7) asks them to be written: mandoc's lint, with every
  # warning, finds nothing (skipped, status 77, without mandoc).
  if(MAPENGINE_BUILD_TESTS)
    set(sources ${pages})
    list(FILTER sources INCLUDE REGEX "\\.1$")
    add_test(NAME man_pages_lint
             COMMAND bash -c "command -v mandoc >/dev/null || exit 77; out=$(mandoc -Tlint -W all \"$@\" 2>&1); [ -z \"$out\" ] || { echo \"$out\"; exit 1; }"
                     lint ${sources})
    set_tests_properties(man_pages_lint PROPERTIES SKIP_RETURN_CODE 77)
    # Each page holds the sections a manual page has, whatever else it adds.
    add_test(NAME man_pages_sections
             COMMAND bash -c "for p; do for s in NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS' FILES EXAMPLES 'SEE ALSO'; do grep -qx \".SH \\\"\\?$s\\\"\\?\" \"$p\" || { echo \"$p: no section $s\"; exit 1; }; done; done"
                     sections ${sources})
  endif()
endfunction()
