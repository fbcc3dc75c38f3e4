# Run by CPack on the staged files before it packs them, to make them what
# Debian ships: every ELF file loses its symbols and debugging sections and
# the .comment and .note sections that only name the tools it was built
# with, whatever the program's name.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file ${staged})
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND "${CPACK_ENCRYPT_STRIP}" --remove-section=.comment --remove-section=.note "${file}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${CPACK_ENCRYPT_STRIP} failed on ${file}")
    endif()
  endif()
endforeach()
