# What a Windows user downloads, made from a MinGW build with Qt's DLLs:
#   cmake --install <build> --prefix <folder>   the program with every DLL and plug-in it loads,
#                                                and THIRD-PARTY-NOTICES.txt
#   cmake --build <build> --target packages      the NSIS installer and the portable zip of the
#                                                same files, in <build>/packages/
# The installer is per user (no administrator rights): %LOCALAPPDATA%\Programs\<product>, a
# Start-menu shortcut and an entry in the installed-programs list whose version and publisher
# are the executable's VERSIONINFO values. Uninstalling removes exactly the staged files and
# keeps the user's preferences (cmake/installer.nsi.in).
#
# Signing: with WINDOWS_SIGNING_CERT set, the executable, the installer and the uninstaller
# are signed with osslsigncode (packaging/windows/sign.sh); the password comes from the
# environment variable WINDOWS_SIGNING_PASSWORD when the packages are made.
#
# The MSVC build (the msvc preset, vcpkg.json) has the install step alone: the program with
# Qt's DLLs and the Windows platform plug-in, vcpkg's libcurl and zlib DLLs, the compiler's
# runtime and THIRD-PARTY-NOTICES.txt for these components; no installer.
if(NOT WIN32 OR NOT BUILD_APP)
  return()
endif()

if(MSVC)
  install(TARGETS vorudazo-moltiva RUNTIME DESTINATION .)
  foreach(module Core Gui Widgets Network)
    install(FILES $<TARGET_FILE:Qt6::${module}> DESTINATION .)
  endforeach()
  get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
  get_filename_component(qt_plugins "${qt_core_dll}/../../plugins" ABSOLUTE)
  install(FILES ${qt_plugins}/platforms/qwindows.dll DESTINATION platforms)
  # vcpkg's libcurl DLL; a static libcurl (another triplet) is compiled in.
  get_target_property(curl_type CURL::libcurl TYPE)
  if(curl_type STREQUAL "SHARED_LIBRARY")
    install(FILES $<TARGET_FILE:CURL::libcurl> DESTINATION .)
  endif()
  # vcpkg's zlib DLL, beside its headers' folder, for the program and for libcurl.
  find_package(ZLIB REQUIRED)
  find_file(ZLIB_DLL zlib1.dll PATHS ${ZLIB_INCLUDE_DIR}/../bin NO_DEFAULT_PATH)
  if(ZLIB_DLL)
    install(FILES ${ZLIB_DLL} DESTINATION .)
  else()
    message(WARNING "No zlib1.dll beside ${ZLIB_INCLUDE_DIR}: the install step will lack it")
  endif()
  # The compiler's runtime (vcruntime140.dll, msvcp140.dll, ...) from Visual Studio's
  # redistributable folder.
  set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION .)
  set(CMAKE_INSTALL_UCRT_LIBRARIES OFF)
  include(InstallRequiredSystemLibraries)
  include(${CMAKE_CURRENT_LIST_DIR}/ThirdPartyNotices.cmake)
  write_windows_notices(${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt ROUTE msvc)
  install(FILES ${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt DESTINATION .)
  return()
endif()

install(TARGETS vorudazo-moltiva RUNTIME DESTINATION .)

# Qt's libraries and the plug-in the program loads: the Windows platform. No TLS backend (TLS
# is libcurl's, through Schannel), no style (the program draws with Qt's built-in Fusion), no image formats (the
# logo is PNG, which Qt Gui reads itself), no Qt Test.
foreach(module Core Gui Widgets Network)
  install(FILES $<TARGET_FILE:Qt6::${module}> DESTINATION .)
endforeach()
get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
get_filename_component(qt_plugins "${qt_core_dll}/../../plugins" ABSOLUTE)
install(FILES ${qt_plugins}/platforms/qwindows.dll DESTINATION platforms)

# The MinGW runtime the program and Qt share, and zlib for the program's gzip decoding.
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll zlib1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${found}")
    find_file(found_${dll} ${dll} PATHS /usr/${MINGW_TRIPLET}/lib /usr/${MINGW_TRIPLET}/bin
              NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    set(found ${found_${dll}})
  endif()
  install(FILES ${found} DESTINATION .)
endforeach()

# The third-party notices beside the program: every component's licence, and how to replace
# Qt's libraries.
include(${CMAKE_CURRENT_LIST_DIR}/ThirdPartyNotices.cmake)
write_windows_notices(${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt)
install(FILES ${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt DESTINATION .)

# Symbols stripped from everything installed.
find_program(MINGW_STRIP ${MINGW_TRIPLET}-strip REQUIRED)
install(CODE "
  file(GLOB_RECURSE installed \"\${CMAKE_INSTALL_PREFIX}/*.exe\" \"\${CMAKE_INSTALL_PREFIX}/*.dll\")
  foreach(file IN LISTS installed)
    execute_process(COMMAND ${MINGW_STRIP} --strip-unneeded \"\${file}\" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()")

set(WINDOWS_SIGNING_CERT "" CACHE FILEPATH
    "Code-signing certificate for the Windows packages: PKCS#12 (.p12/.pfx), or a PEM chain with WINDOWS_SIGNING_KEY; empty: unsigned")
set(WINDOWS_SIGNING_KEY "" CACHE FILEPATH "PEM private key of a PEM WINDOWS_SIGNING_CERT")
set(WINDOWS_SIGNING_TIMESTAMP_URL "" CACHE STRING
    "RFC 3161 time-stamping server for the signatures (empty: none)")
set(sign_exe ${CMAKE_COMMAND} -E echo
    "Not signed (no WINDOWS_SIGNING_CERT configured): the installer, its uninstaller and")
set(nsis_sign "")
if(WINDOWS_SIGNING_CERT)
  find_program(OSSLSIGNCODE osslsigncode REQUIRED)
  foreach(file IN ITEMS "${WINDOWS_SIGNING_CERT}" "${WINDOWS_SIGNING_KEY}")
    if(file AND NOT EXISTS "${file}")
      message(FATAL_ERROR "No such signing file: ${file}")
    endif()
  endforeach()
  set(sign_command bash ${PROJECT_SOURCE_DIR}/packaging/windows/sign.sh
      --cert ${WINDOWS_SIGNING_CERT})
  if(WINDOWS_SIGNING_KEY)
    list(APPEND sign_command --key ${WINDOWS_SIGNING_KEY})
  endif()
  if(WINDOWS_SIGNING_TIMESTAMP_URL)
    list(APPEND sign_command --timestamp ${WINDOWS_SIGNING_TIMESTAMP_URL})
  endif()
  set(sign_exe ${sign_command})
  # makensis hands the command to the shell: every word quoted.
  list(JOIN sign_command "\" \"" quoted)
  set(nsis_sign "-DSIGN_COMMAND=\"${quoted}\"")
  message(STATUS "Windows packages: signed with ${WINDOWS_SIGNING_CERT}")
else()
  message(STATUS "Windows packages: unsigned (no WINDOWS_SIGNING_CERT)")
endif()

# The installer and the zip, from a staged install.
find_program(MAKENSIS makensis)
set(package_dir ${PROJECT_BINARY_DIR}/packages)
set(stage ${package_dir}/stage)
set(PACKAGE_BASE vorudazo-moltiva-${PROJECT_VERSION}-win64)
set(NSIS_VERSION ${PROJECT_VERSION})
set(NSIS_COMPANY "${COMPANY_NAME}")
set(NSIS_PRODUCT "${PRODUCT_NAME}")
set(NSIS_STAGE "${stage}")
set(NSIS_ICON "${PROJECT_SOURCE_DIR}/assets/icon/vorudazo-moltiva.ico")
set(NSIS_WIZARD_BITMAP "${PROJECT_SOURCE_DIR}/assets/installer/wizard.bmp")
set(NSIS_OUTPUT "${package_dir}/${PACKAGE_BASE}-setup.exe")
set(NSIS_FILE_LIST "${package_dir}/installed_files.nsh")
set(NSIS_COPYRIGHT "Copyright © ${PROGRAM_COPYRIGHT}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/installer.nsi.in ${package_dir}/installer.nsi @ONLY)
if(MAKENSIS)
  add_custom_target(packages
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
    COMMAND ${CMAKE_COMMAND} --install ${PROJECT_BINARY_DIR} --prefix ${stage}
    COMMAND ${sign_exe} ${stage}/vorudazo-moltiva.exe
    COMMAND ${CMAKE_COMMAND} -DSTAGE=${stage} -DOUTPUT=${NSIS_FILE_LIST}
            -P ${CMAKE_CURRENT_LIST_DIR}/WindowsInstallerFiles.cmake
    COMMAND ${MAKENSIS} -V2 -INPUTCHARSET UTF8 ${nsis_sign} ${package_dir}/installer.nsi
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${package_dir}/${PACKAGE_BASE}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${stage} ${package_dir}/${PACKAGE_BASE}
    COMMAND ${CMAKE_COMMAND} -E chdir ${package_dir} ${CMAKE_COMMAND} -E tar cf
            ${PACKAGE_BASE}.zip --format=zip ${PACKAGE_BASE}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${package_dir}/${PACKAGE_BASE}
    DEPENDS vorudazo-moltiva
    COMMENT "Making ${PACKAGE_BASE}-setup.exe and ${PACKAGE_BASE}.zip"
    VERBATIM)
endif()
