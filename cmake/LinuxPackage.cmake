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
# program links, cannot see them: the Debian packages that hold the plug-ins this Qt loads are
# looked up here, unless they are those of the libraries it links.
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
foreach(plugin platforms/libqxcb.so tls/libqopensslbackend.so)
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
set(extra_depends ${plugin_packages} fonts-crosextra-carlito ca-certificates)
list(REMOVE_DUPLICATES extra_depends)
list(JOIN extra_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# Without a desktop session, Qt opens the store's pages through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
include(CPack)
