# Run by `cmake --install` (and by CPack's install): what the product needs
# outside its installation directory. The programs write their error log to
# /var/opt/vorn/log and read the cell manager's name from
# /etc/opt/vorn/client (their directory table, lib/cmn/cmntables.cc). Below a
# prefix /opt/NAME those are /etc/opt/NAME and /var/opt/NAME, and the
# package's copyright goes to /usr/share/doc/PACKAGE; below any other prefix
# (a staging area) they are PREFIX/etc, PREFIX/var and PREFIX/share/doc.
# DESTDIR is honoured. Set before: VORN_PACKAGE, VORN_COPYRIGHT.
if(CMAKE_INSTALL_PREFIX MATCHES "^/opt/([^/]+)$")
  set(etc /etc/opt/${CMAKE_MATCH_1})
  set(var /var/opt/${CMAKE_MATCH_1})
  set(doc /usr/share/doc/${VORN_PACKAGE})
else()
  set(etc ${CMAKE_INSTALL_PREFIX}/etc)
  set(var ${CMAKE_INSTALL_PREFIX}/var)
  set(doc ${CMAKE_INSTALL_PREFIX}/share/doc/${VORN_PACKAGE})
endif()
# The log directory is writable by every user, sticky like /tmp: the program
# of any user appends to the one error log (created readable and writable by
# all) and nobody removes another's files. The client configuration is the
# administrator's, readable by all.
foreach(dir_mode "${etc}/client;0755" "${var}/log;1777")
  list(GET dir_mode 0 dir)
  list(GET dir_mode 1 mode)
  message(STATUS "Installing: $ENV{DESTDIR}${dir}")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${dir}")
  execute_process(COMMAND chmod ${mode} "$ENV{DESTDIR}${dir}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(INSTALL DESTINATION "${doc}" TYPE FILE FILES "${VORN_COPYRIGHT}"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
