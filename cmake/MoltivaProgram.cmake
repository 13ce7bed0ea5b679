# add_moltiva_program(TARGET STORE_BASE_URL STORE_CA_CERT_PEM): one build of the program. Its
# build constants (the store's address, the extra CA, the version) are compiled into its entry
# point alone, so another build of it against another store, such as the end-to-end tests'
# one, compiles only main.cpp again. On Windows it carries the program's icon and its
# application manifest (cmake/program.manifest).
if(WIN32)
  set(ICON_FILE ${PROJECT_SOURCE_DIR}/assets/icon/vorudazo-moltiva.ico)
  set(MANIFEST_FILE ${PROJECT_SOURCE_DIR}/cmake/program.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/program_resources.rc.in
                 ${PROJECT_BINARY_DIR}/program_resources.rc @ONLY)
endif()

function(add_moltiva_program target store_base_url store_ca_cert_pem)
  set(STORE_BASE_URL "${store_base_url}")
  set(STORE_CA_CERT_PEM "${store_ca_cert_pem}")
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/generated/${target})
  configure_file(${PROJECT_SOURCE_DIR}/src/build_config.h.in ${generated}/build_config.h @ONLY)
  add_executable(${target} WIN32 MACOSX_BUNDLE ${PROJECT_SOURCE_DIR}/src/main.cpp)
  target_include_directories(${target} PRIVATE ${generated})
  target_link_libraries(${target} PRIVATE moltiva_screen)
  target_compile_options(${target} PRIVATE ${MOLTIVA_WARNINGS})
  if(WIN32)
    set(resources ${PROJECT_BINARY_DIR}/program_resources.rc)
    target_sources(${target} PRIVATE ${resources})
    # The resource compiler's includes are not scanned: a new icon or manifest rebuilds it.
    set_property(SOURCE ${resources} TARGET_DIRECTORY ${target} APPEND PROPERTY
                 OBJECT_DEPENDS ${ICON_FILE} ${MANIFEST_FILE})
  endif()
endfunction()
