# add_location_probe(<name> [BLOCK <language+code page> <key> <value> ...]...)
# A location probe executable whose version information holds the given string tables, each
# written as .rc text for windres. No BLOCK: no version information at all.

# The probes differ only in their resources: the code is compiled once.
add_library(location_probe_main OBJECT ${CMAKE_CURRENT_LIST_DIR}/location_probe.cpp)
target_link_libraries(location_probe_main PUBLIC moltiva_core)
target_include_directories(location_probe_main PRIVATE ${REPO_ROOT}/tests/service)
target_compile_options(location_probe_main PRIVATE ${MOLTIVA_WARNINGS})

function(add_location_probe name)
  set(tables "")
  set(open FALSE)
  set(expect block)
  foreach(argument IN LISTS ARGN)
    if(argument STREQUAL "BLOCK")
      if(open)
        string(APPEND tables "        END\n")
      endif()
      set(expect id)
    elseif(expect STREQUAL "id")
      string(APPEND tables "        BLOCK \"${argument}\"\n        BEGIN\n")
      set(open TRUE)
      set(expect key)
    elseif(expect STREQUAL "key")
      set(key "${argument}")
      set(expect value)
    else()
      string(REPLACE "\\" "\\\\" value "${argument}")
      string(REPLACE "\"" "\"\"" value "${value}")
      string(APPEND tables "            VALUE \"${key}\", \"${value}\"\n")
      set(expect key)
    endif()
  endforeach()

  add_executable(${name})
  target_link_libraries(${name} PRIVATE location_probe_main)
  if(open)
    string(APPEND tables "        END\n")
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc)
    file(WRITE ${rc}
      "#pragma code_page(65001)\n"
      "1 VERSIONINFO\nFILEVERSION 1,0,0,0\nBEGIN\n"
      "    BLOCK \"StringFileInfo\"\n    BEGIN\n${tables}    END\nEND\n")
    target_sources(${name} PRIVATE ${rc})
  endif()
  set_property(GLOBAL APPEND PROPERTY LOCATION_PROBES ${name})
endfunction()
