# Installing on Linux: `cmake --install` puts the program in bin/ and, under share/, its
# desktop entry, its icon in the hicolor theme and its AppStream metadata, each named after
# APP_ID. `cpack -G DEB` in the build folder makes a Debian package of the same files.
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
install(FILES ${linux_data}/${APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${linux_data}/${APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
set(icons ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/assets/icon/vorudazo-moltiva-${size}.png
          DESTINATION ${icons}/${size}x${size}/apps RENAME ${APP_ID}.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/assets/icon/vorudazo-moltiva.svg
        DESTINATION ${icons}/scalable/apps RENAME ${APP_ID}.svg)

# Qt loads its platform and TLS plug-ins at run time, so dpkg-shlibdeps, which reads what the
# program links, cannot see them: the packages that hold the plug-ins this Qt loads are looked
# up here.
function(package_owning_plugin plugin_target out_var)
  set(${out_var} "" PARENT_SCOPE)
  if(NOT TARGET ${plugin_target})
    message(STATUS "This Qt has no ${plugin_target}: left out of the package's dependencies")
    return()
  endif()
  get_target_property(plugin ${plugin_target} LOCATION)
  execute_process(COMMAND dpkg-query --search "${plugin}" OUTPUT_VARIABLE owner
                  RESULT_VARIABLE result ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0 OR NOT owner MATCHES "^([^:,]+)(:[^:,]+)?: ")
    message(STATUS "No Debian package holds ${plugin}: left out of the package's dependencies")
    return()
  endif()
  set(${out_var} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
find_package(Qt6QXcbIntegrationPlugin CONFIG QUIET HINTS ${Qt6Gui_DIR})
find_package(Qt6QTlsBackendOpenSSLPlugin CONFIG QUIET HINTS ${Qt6Network_DIR})
package_owning_plugin(Qt6::QXcbIntegrationPlugin xcb_plugin_package)
package_owning_plugin(Qt6::QTlsBackendOpenSSLPlugin tls_plugin_package)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorudazo-moltiva)
set(CPACK_PACKAGE_VENDOR Moltiva)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Moltiva <assistenza@moltiva.example>" CACHE STRING
    "Maintainer of the Debian package: name <e-mail>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "state of this computer's pickup-and-return warranty service")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Shows the state of this computer's pickup-and-return warranty service, as the seller's web\n\
store records it, in one window: whether the service is active, whether the product can\n\
still be registered and until when, or whether the time to register is over.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# The shared libraries the program links, with their versions, from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What it needs besides them: the plug-ins above; the Carlito font, which fontconfig offers
# for "Calibri"; the system's CA certificates, which verify the store.
set(extra_depends ${xcb_plugin_package} ${tls_plugin_package} fonts-crosextra-carlito
    ca-certificates)
list(REMOVE_DUPLICATES extra_depends)
list(JOIN extra_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# Without a desktop session, Qt opens the store's pages through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
include(CPack)
