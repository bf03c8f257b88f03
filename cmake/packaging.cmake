# What a user installs, and the cpack packages made of it:
#   Linux:   build/fixer_VERSION_ARCH.deb     (make deb)
#   Windows: build-win32/fixer-VERSION-win32.zip (make windows-zip; win64 for the x86_64 build)
# The documents are made by the target package_docs, which the make targets build
# before they call cpack; a plain build does not need gzip or groff.

set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "copy a file of fixed-length records, trimming trailing blanks")
set(CPACK_PACKAGE_DESCRIPTION
"fixer copies a text file to a new one line by line. It takes every line as a
record of exactly N characters, with N from 1 to 10000 chosen by you: a longer
line is cut at N characters, a shorter one is filled up with blanks. Then the
blanks at the end are removed, and the rest is written to the new file as one
line ending in CR LF. A line of nothing but blanks becomes a single blank.

Use it to strip the padding from exported fixed-width data, to cut every line
of a listing to a given width, or to give a file CR LF line ends throughout.
It asks for the two file names and the record length on the console, and
takes no options.")

set(FIXER_PACKAGE_DOCS)

# Adds OUTPUT, made from SOURCE by the shell command SCRIPT (given "$1" = SOURCE,
# "$2" = OUTPUT), to package_docs.
function(fixer_package_doc source output script)
  add_custom_command(OUTPUT ${output} COMMAND sh -c "${script}" sh ${source} ${output}
                     DEPENDS ${source} VERBATIM)
  set(FIXER_PACKAGE_DOCS ${FIXER_PACKAGE_DOCS} ${output} PARENT_SCOPE)
endfunction()

set(CPACK_PACKAGE_NAME fixer)
set(CPACK_PACKAGE_VENDOR "The fixer developers")
set(CPACK_STRIP_FILES ON)
# cpack installs what the make targets built (the program and package_docs), not
# everything the build directory is configured for, such as the tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  # One folder with the program and two text files with CR LF line ends: the
  # Windows guide and the manual page as plain text (without bold or underline
  # by overstriking), each made from the source it shares with the Linux
  # guide or page (packaging/windows-text).
  set(to_crlf "sed 's/$/\\r/'")
  set(windows_text ${CMAKE_SOURCE_DIR}/packaging/windows-text)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/README.txt
                     COMMAND sh -c "text=$(sh \"$1\" guide \"$2\" \"$3\") && printf '%s\\n' \"$text\" | ${to_crlf} > \"$4\""
                             sh ${windows_text} ${CMAKE_SOURCE_DIR}/packaging/README.windows.md
                             ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_BINARY_DIR}/README.txt
                     DEPENDS ${windows_text} ${CMAKE_SOURCE_DIR}/packaging/README.windows.md ${CMAKE_SOURCE_DIR}/README.md
                     VERBATIM)
  list(APPEND FIXER_PACKAGE_DOCS ${CMAKE_BINARY_DIR}/README.txt)
  fixer_package_doc(${CMAKE_SOURCE_DIR}/doc/fixer.1 ${CMAKE_BINARY_DIR}/fixer.txt
                    "text=$(sh ${windows_text} man \"$1\" | groff -man -Tascii -P-cbou) && printf '%s\\n' \"$text\" | ${to_crlf} > \"$2\"")
  install(TARGETS fixer RUNTIME DESTINATION .)
  install(FILES ${FIXER_PACKAGE_DOCS} DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_PACKAGE_FILE_NAME "fixer-${PROJECT_VERSION}-win64")
  else()
    set(CPACK_PACKAGE_FILE_NAME "fixer-${PROJECT_VERSION}-win32")
  endif()
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  # Debian's layout: the manual page, the guide and the changelog compressed with
  # gzip -9n (no name or time stamp inside, so the same sources give the same bytes).
  # The guide is the one for the installed program (packaging/installed-guide).
  foreach(doc doc/fixer.1 packaging/changelog)
    get_filename_component(name ${doc} NAME)
    fixer_package_doc(${CMAKE_SOURCE_DIR}/${doc} ${CMAKE_BINARY_DIR}/${name}.gz
                      "gzip -9n < \"$1\" > \"$2\"")
  endforeach()
  set(installed_guide ${CMAKE_SOURCE_DIR}/packaging/installed-guide)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/README.md.gz
                     COMMAND sh -c "text=$(sh \"$1\" \"$2\") && printf '%s\\n' \"$text\" | gzip -9n > \"$3\""
                             sh ${installed_guide} ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_BINARY_DIR}/README.md.gz
                     DEPENDS ${installed_guide} ${CMAKE_SOURCE_DIR}/README.md
                     VERBATIM)
  list(APPEND FIXER_PACKAGE_DOCS ${CMAKE_BINARY_DIR}/README.md.gz)

  # The package takes the project's version; its changelog must have an entry for it.
  file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog changelog_top LIMIT_COUNT 1)
  string(REPLACE "." "\\." version_pattern "${PROJECT_VERSION}")
  if(NOT changelog_top MATCHES "^fixer \\(${version_pattern}\\) ")
    message(FATAL_ERROR "packaging/changelog: the first entry is not version ${PROJECT_VERSION}")
  endif()

  install(TARGETS fixer RUNTIME DESTINATION bin)
  install(FILES ${CMAKE_BINARY_DIR}/fixer.1.gz DESTINATION share/man/man1)
  install(FILES ${CMAKE_BINARY_DIR}/README.md.gz ${CMAKE_BINARY_DIR}/changelog.gz
                ${CMAKE_SOURCE_DIR}/packaging/copyright
          DESTINATION share/doc/fixer)

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The fixer developers <fixer@example.org>")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

add_custom_target(package_docs DEPENDS ${FIXER_PACKAGE_DOCS})
include(CPack)
