# The Windows executable's version information. Its CompanyName and ProductName also name the
# preference folder: %APPDATA%\<company>\<product>.
set(COMPANY_NAME "Moltiva" CACHE STRING
    "CompanyName in the Windows executable's version information")
set(PRODUCT_NAME "Vorudazo Moltiva" CACHE STRING
    "ProductName in the Windows executable's version information")

# add_version_info(<target> VERSION <major.minor.patch> COMPANY <text> PRODUCT <text>
#                  [COPYRIGHT <text>])
# compiles a VERSIONINFO resource into the target (the RC language must be enabled).
function(add_version_info target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "VERSION;COMPANY;PRODUCT;COPYRIGHT" "")
  if(NOT arg_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "add_version_info: VERSION must be major.minor.patch, not '${arg_VERSION}'")
  endif()
  set(VI_MAJOR ${CMAKE_MATCH_1})
  set(VI_MINOR ${CMAKE_MATCH_2})
  set(VI_PATCH ${CMAKE_MATCH_3})
  set(VI_VERSION ${arg_VERSION})
  # Resource strings double their quotation marks and escape their backslashes.
  foreach(name COMPANY PRODUCT COPYRIGHT)
    string(REPLACE "\\" "\\\\" escaped "${arg_${name}}")
    string(REPLACE "\"" "\"\"" escaped "${escaped}")
    set(VI_${name} "${escaped}")
  endforeach()
  get_target_property(base_name ${target} OUTPUT_NAME)
  if(NOT base_name)
    set(base_name ${target})
  endif()
  set(VI_NAME "${base_name}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_info.rc)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version_info.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
