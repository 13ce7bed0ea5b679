# Writes the installer's list of what it installs, from a staged install, as an NSIS include:
#   cmake -DSTAGE=<staged install> -DOUTPUT=<file.nsh> -P WindowsInstallerFiles.cmake
# The installer copies exactly these files and its uninstaller removes exactly these, then
# these folders if they are empty (deepest first), so nothing else in a shared folder goes.
# INSTALLED_SIZE_KB is their total size, for the installed-programs list.
if(NOT IS_DIRECTORY "${STAGE}" OR NOT OUTPUT)
  message(FATAL_ERROR "usage: cmake -DSTAGE=<folder> -DOUTPUT=<file.nsh> -P ${CMAKE_SCRIPT_MODE_FILE}")
endif()

file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${STAGE}" "${STAGE}/*")
list(SORT entries)
set(files "")
set(folders "")
set(bytes 0)
foreach(entry IN LISTS entries)
  # A name NSIS would read as a variable or the end of a string is refused, not escaped.
  if(entry MATCHES "[$\"]")
    message(FATAL_ERROR "cannot list '${entry}' for the installer")
  endif()
  if(entry STREQUAL "uninstall.exe")
    message(FATAL_ERROR "the staged install holds uninstall.exe, the installer's own name")
  endif()
  string(REPLACE "/" "\\" windows_entry "${entry}")
  if(IS_DIRECTORY "${STAGE}/${entry}")
    # Deepest first: a folder's subfolders are removed before it.
    string(PREPEND folders "  !insertmacro \${MACRO} \"${windows_entry}\"\n")
  else()
    get_filename_component(folder "${entry}" DIRECTORY)
    get_filename_component(name "${entry}" NAME)
    string(REPLACE "/" "\\" folder "${folder}")
    string(APPEND files "  !insertmacro \${MACRO} \"${folder}\" \"${name}\"\n")
    file(SIZE "${STAGE}/${entry}" size)
    math(EXPR bytes "${bytes} + ${size}")
  endif()
endforeach()
if(files STREQUAL "")
  message(FATAL_ERROR "the staged install ${STAGE} is empty")
endif()
math(EXPR kib "(${bytes} + 1023) / 1024")

file(WRITE "${OUTPUT}.tmp"
  "; Made by cmake/WindowsInstallerFiles.cmake from the staged install ${STAGE}.\n"
  "!define INSTALLED_SIZE_KB ${kib}\n"
  "; MACRO FOLDER NAME for each file (FOLDER empty at the top)\n"
  "!macro FOR_EACH_INSTALLED_FILE MACRO\n${files}!macroend\n"
  "; MACRO FOLDER for each folder, deepest first\n"
  "!macro FOR_EACH_INSTALLED_FOLDER MACRO\n${folders}!macroend\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
