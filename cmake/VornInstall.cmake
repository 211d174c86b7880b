# Installation: the product lives at fixed paths below /opt/vorn (its
# programs look there for the catalogue and the branding library), so the
# destinations are absolute; DESTDIR is honoured.
#   cmake --install build/release              # into /opt/vorn
#   cd build/release && cpack -G DEB           # a Debian package of the same
set(VORN_INSTALL_DIR /opt/vorn)
set(VORN_INSTALL_BIN ${VORN_INSTALL_DIR}/bin)
set(VORN_INSTALL_LIB ${VORN_INSTALL_DIR}/lib)
set(VORN_INSTALL_CATALOG ${VORN_INSTALL_LIB}/nls/C)

# vorn_program(NAME [SOURCES ...] [LIBS ...]): a program of the product, built
# from SOURCES (default: every *.cc of the calling folder but tests) and
# installed in /opt/vorn/bin; installed, it finds the branding library in
# /opt/vorn/lib.
function(vorn_program name)
  cmake_parse_arguments(V "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT V_SOURCES)
    file(GLOB V_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
    list(FILTER V_SOURCES EXCLUDE REGEX "_test\\.cc$")
  endif()
  add_executable(${name} ${V_SOURCES})
  target_link_libraries(${name} PRIVATE ${V_LIBS})
  set_target_properties(${name} PROPERTIES INSTALL_RPATH ${VORN_INSTALL_LIB})
  install(TARGETS ${name} RUNTIME DESTINATION ${VORN_INSTALL_BIN})
endfunction()

# The Debian package: what `cmake --install` puts below /opt/vorn.
set(CPACK_PACKAGE_NAME vorn-clients)
set(CPACK_PACKAGE_VENDOR "vorn project")
set(CPACK_PACKAGE_VERSION 6.0.0)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Command-line clients of the vorn backup cell")
set(CPACK_PACKAGE_CONTACT "vorn project <vorn@localhost>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/standin/branding)
set(CPACK_SET_DESTDIR ON)  # absolute destinations go below the package root
# The package's own prefix is the installation directory, so the package
# holds /opt/vorn only (not an empty default prefix such as /usr/local).
set(CPACK_INSTALL_PREFIX ${VORN_INSTALL_DIR})
include(CPack)
