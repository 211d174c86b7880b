# Installation. The programs run from /opt/vorn: they look there for the
# catalogue and the branding library, whatever the prefix. The destinations
# follow CMAKE_INSTALL_PREFIX (default /opt/vorn), so --prefix and DESTDIR
# stage the installation anywhere:
#   cmake --install build/release                      # into /opt/vorn
#   cmake --install build/release --prefix /tmp/stage  # a staging copy
#   cd build/release && cpack -G DEB                   # the Debian package
set(VORN_HOME /opt/vorn)
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX ${VORN_HOME} CACHE PATH "Installation directory" FORCE)
endif()
set(VORN_INSTALL_BIN bin)
set(VORN_INSTALL_LIB lib)
set(VORN_INSTALL_CATALOG ${VORN_INSTALL_LIB}/nls/C)
# The programs find the branding library in ../lib beside their folder: in
# /opt/vorn/lib installed, in cli/lib of the build tree. One run path serves
# both, so the build does not pad it for a rewrite at install (CMake's
# padding ends it in ':', an empty entry that makes the loader look for every
# library in the current directory first).
set(VORN_PROGRAM_RPATH "\$ORIGIN/../lib")
set(VORN_BUILD_LIB_DIR ${CMAKE_BINARY_DIR}/cli/lib)
set(VORN_PACKAGE vorn-clients)

# vorn_program(NAME [SOURCES ...] [LIBS ...]): a program of the product, built
# from SOURCES (default: every *.cc of the calling folder but tests) and
# installed in bin; it finds the branding library in the lib beside it.
function(vorn_program name)
  if(VORN_FUZZ)
    return()  # the fuzz build has no programs
  endif()
  cmake_parse_arguments(V "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT V_SOURCES)
    file(GLOB V_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
    list(FILTER V_SOURCES EXCLUDE REGEX "_test\\.cc$")
  endif()
  add_executable(${name} ${V_SOURCES})
  target_link_libraries(${name} PRIVATE ${V_LIBS})
  set_target_properties(${name} PROPERTIES INSTALL_RPATH ${VORN_PROGRAM_RPATH}
                                           BUILD_WITH_INSTALL_RPATH ON)
  install(TARGETS ${name} RUNTIME DESTINATION ${VORN_INSTALL_BIN})
endfunction()

# vorn_program_core(NAME [LIBS ...] [TESTLIBS ...]): a program whose sources
# but NAME.cc (main) form the library NAME_core, so that the pieces have
# unit tests beside them: one test per *_test.cc of the folder (*_fuzz.cc
# are fuzz targets, built by fuzz/).
function(vorn_program_core name)
  cmake_parse_arguments(V "" "" "LIBS;TESTLIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  set(tests ${srcs})
  list(FILTER srcs EXCLUDE REGEX "(_test|_fuzz|/${name})\\.cc$")
  list(FILTER tests INCLUDE REGEX "_test\\.cc$")
  add_library(${name}_core STATIC ${srcs})
  target_include_directories(${name}_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}_core PUBLIC ${V_LIBS})
  vorn_program(${name} SOURCES ${name}.cc LIBS ${name}_core Kesmark_64bit)
  foreach(t ${tests})
    get_filename_component(tn ${t} NAME_WE)
    vorn_test(${name}_${tn} ${t} LIBS ${name}_core ${V_TESTLIBS})
  endforeach()
endfunction()

# The directories the programs use outside the installation directory, and
# the copyright; run after the files are installed.
install(CODE "set(VORN_PACKAGE ${VORN_PACKAGE})
set(VORN_COPYRIGHT ${CMAKE_CURRENT_LIST_DIR}/install/copyright)")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install/dirs.cmake)

# The Debian package: what `cmake --install` puts below /opt/vorn, with the
# directories in /etc/opt/vorn and /var/opt/vorn; the programs and the
# library stripped (the build tree keeps their symbols).
set(CPACK_PACKAGE_NAME ${VORN_PACKAGE})
set(CPACK_PACKAGE_VENDOR "vorn project")
set(CPACK_PACKAGE_VERSION 6.0.0)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Command-line clients of the vorn backup cell")
set(CPACK_PACKAGE_CONTACT "vorn project <vorn@localhost>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${VORN_BUILD_LIB_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/install/cpack-project.cmake)
# dpkg leaves an existing directory's mode alone: the script after the
# unpacking gives the log directory its mode (dirs.cmake's for the install).
string(REGEX REPLACE "^/opt/" "/var/opt/" VORN_LOG_DIR ${VORN_HOME}/log)
configure_file(${CMAKE_CURRENT_LIST_DIR}/install/postinst.in ${CMAKE_BINARY_DIR}/debian/postinst
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                      GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# The package installs at the programs' own place, whatever prefix this
# build's `cmake --install` defaults to; absolute paths go below the
# package root.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${VORN_HOME})
include(CPack)
