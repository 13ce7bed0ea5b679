# Installing on Linux: `cmake --install` puts the program in bin/ (stripped) and, under
# share/, its desktop entry, its icon in the hicolor theme and its AppStream metadata, each
# named after APP_ID, its manual page, its copyright file and its changelog. `cpack -G DEB`
# in the build folder makes a Debian package of the same files.
if(NOT UNIX OR APPLE)
  return()
endif()

include(GNUInstallDirs)

set(SCREENSHOT_BASE_URL "https://store.moltiva.example/vorudazo-moltiva" CACHE STRING
    "Web folder where docs/demo-active.png and docs/demo-registration.png are published, for software centres")

set(MOLTIVA_EXECUTABLE vorudazo-moltiva)
set(linux_data ${PROJECT_BINARY_DIR}/packaging/linux)
configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/vorudazo-moltiva.desktop.in
               ${linux_data}/${APP_ID}.desktop @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/vorudazo-moltiva.metainfo.xml.in
               ${linux_data}/${APP_ID}.metainfo.xml @ONLY)

install(TARGETS vorudazo-moltiva RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Stripped as Debian's dh_strip does: symbols, and the compiler's .comment and .note notes.
install(CODE "
  execute_process(COMMAND ${CMAKE_STRIP} --remove-section=.comment --remove-section=.note
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${MOLTIVA_EXECUTABLE}\"
    COMMAND_ERROR_IS_FATAL ANY)")
install(FILES ${linux_data}/${APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${linux_data}/${APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
set(icons ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/assets/icon/vorudazo-moltiva-${size}.png
          DESTINATION ${icons}/${size}x${size}/apps RENAME ${APP_ID}.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/assets/icon/vorudazo-moltiva.svg
        DESTINATION ${icons}/scalable/apps RENAME ${APP_ID}.svg)

# The manual page and the Debian changelog, compressed as Debian's tools do (gzip -9n: no
# name, no time stamp), and the copyright file, written from the components' list.
set(CPACK_PACKAGE_CONTACT "Moltiva <assistenza@moltiva.example>" CACHE STRING
    "Maintainer of the Debian package: name <e-mail>")
find_program(GZIP gzip REQUIRED)
function(gzip_file source target)
  execute_process(COMMAND ${GZIP} -9nc INPUT_FILE ${source} OUTPUT_FILE ${target}
                  COMMAND_ERROR_IS_FATAL ANY)
endfunction()
configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/vorudazo-moltiva.1.in
               ${linux_data}/${MOLTIVA_EXECUTABLE}.1 @ONLY)
gzip_file(${linux_data}/${MOLTIVA_EXECUTABLE}.1 ${linux_data}/${MOLTIVA_EXECUTABLE}.1.gz)
install(FILES ${linux_data}/${MOLTIVA_EXECUTABLE}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

execute_process(COMMAND date -u -R -d "${PROJECT_RELEASE_DATE} 12:00" OUTPUT_VARIABLE release_date
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(WRITE ${linux_data}/changelog "\
${MOLTIVA_EXECUTABLE} (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}.

 -- ${CPACK_PACKAGE_CONTACT}  ${release_date}
")
gzip_file(${linux_data}/changelog ${linux_data}/changelog.gz)
include(${CMAKE_CURRENT_LIST_DIR}/ThirdPartyNotices.cmake)
write_debian_copyright(${linux_data}/copyright CONTACT "${CPACK_PACKAGE_CONTACT}"
                       SOURCE "${HOMEPAGE_URL}")
install(FILES ${linux_data}/changelog.gz ${linux_data}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${MOLTIVA_EXECUTABLE})

# Qt loads its platform plug-in at run time, so dpkg-shlibdeps, which reads what the program
# links, cannot see it: the Debian package that holds the plug-in this Qt loads is looked up
# here, unless it is that of a library the program links. TLS is libcurl's, not Qt's.
function(debian_package_of file out_var)
  execute_process(COMMAND dpkg-query --search "${file}" OUTPUT_VARIABLE owner
                  RESULT_VARIABLE result ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(result EQUAL 0 AND owner MATCHES "^([^:,]+)(:[^:,]+)?: ")
    set(${out_var} ${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    set(${out_var} "" PARENT_SCOPE)
  endif()
endfunction()
get_target_property(qtpaths Qt6::qtpaths LOCATION)
execute_process(COMMAND "${qtpaths}" --query QT_INSTALL_PLUGINS OUTPUT_VARIABLE qt_plugins
                OUTPUT_STRIP_TRAILING_WHITESPACE)
set(plugin_packages "")
foreach(plugin platforms/libqxcb.so)
  debian_package_of("${qt_plugins}/${plugin}" owner)
  if(owner)
    list(APPEND plugin_packages ${owner})
  else()
    message(STATUS "No Debian package holds ${qt_plugins}/${plugin}: left out of the "
                   "package's dependencies")
  endif()
endforeach()
foreach(library Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network)
  get_target_property(file ${library} LOCATION)
  debian_package_of("${file}" owner)
  list(REMOVE_ITEM plugin_packages ${owner})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorudazo-moltiva)
set(CPACK_PACKAGE_VENDOR Moltiva)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "state of this computer's pickup-and-return warranty service")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Shows the state of this computer's pickup-and-return warranty service, as\n\
the seller's web store records it, in one window: whether the service is\n\
active, whether the product can still be registered and until when, or\n\
whether the time to register is over.")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${HOMEPAGE_URL}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the program links, with their versions, from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What it needs besides them: the plug-ins above; a libcurl with the options the transfers set
# (dpkg-shlibdeps sees only the functions called, not the options); the Carlito font, which
# fontconfig offers for "Calibri"; the system's CA certificates, which verify the store.
set(extra_depends ${plugin_packages} "libcurl4 (>= 7.87)" fonts-crosextra-carlito ca-certificates)
list(REMOVE_DUPLICATES extra_depends)
list(JOIN extra_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# Without a desktop session, Qt opens the store's pages through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
include(CPack)
