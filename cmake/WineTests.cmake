# Tests of a build cross-compiled for Windows, run under Wine on the build machine.
#
# GoogleTest is built for the target from Debian's source package (googletest). Each test
# executable runs as one CTest test with a single Wine start, in the prefix WINE_PREFIX, with
# the Qt and MinGW runtime DLLs found through WINEPATH.
set(WINE_PREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH
    "Wine prefix the Windows tests run in (made on first use)")

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The folders holding the DLLs the tests load, as Windows paths for WINEPATH: Qt's, then the
# MinGW runtime's (C++, GCC, threads) and zlib's.
get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT qt_core_dll)
  get_target_property(qt_core_dll Qt6::Core LOCATION)
endif()
get_filename_component(qt_bin_dir "${qt_core_dll}" DIRECTORY)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE mingw_cxx_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(mingw_cxx_dir "${mingw_cxx_dll}" DIRECTORY)
set(WINE_DLL_DIRS "${qt_bin_dir}" "${mingw_cxx_dir}" "/usr/${MINGW_TRIPLET}/lib")
set(wine_path "")
foreach(dir IN LISTS WINE_DLL_DIRS)
  string(REPLACE "/" "\\" windows_dir "Z:${dir}")
  list(APPEND wine_path "${windows_dir}")
endforeach()
string(REPLACE ";" "\\;" WINE_PATH_ENV "${wine_path}")

# add_wine_test(<name> <target> [arguments...]) runs the target's executable under Wine; exit
# code 77 (Wine missing) counts as skipped.
function(add_wine_test name target)
  add_test(NAME ${name}
           COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/run_under_wine.sh ${WINE_PREFIX}
                   $<TARGET_FILE:${target}> ${ARGN})
  set_tests_properties(${name} PROPERTIES
    SKIP_RETURN_CODE 77
    ENVIRONMENT "WINEPATH=${WINE_PATH_ENV};QT_QPA_PLATFORM=offscreen")
endfunction()
