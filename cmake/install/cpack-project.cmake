# Read by cpack before each generator. Without dpkg-shlibdeps CPack's Debian
# generator only warns and writes a package with no Depends at all, which
# then installs on a machine that lacks the C++ runtime: that is an error.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_DEBIAN_PACKAGE_SHLIBDEPS)
  cmake_policy(SET CMP0109 NEW)  # an executable file, as the generator's own look-up
  find_program(VORN_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT VORN_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "dpkg-shlibdeps (package dpkg-dev, installed by tools/prereqs) "
                        "not found: the package would have no Depends")
  endif()
endif()
