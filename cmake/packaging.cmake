# The Debian package (make deb): CPack's DEB generator over the install rules, with what Debian
# adds to them: the copyright file, a compressed changelog, the sealing key's folder, and the
# maintainer scripts that set up the set-group-ID deployment of sealed-exec.

set(debian_doc ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/copyright DESTINATION ${debian_doc})

# The newest entry carries the project's version.
configure_file(packaging/changelog.in packaging/changelog @ONLY)
set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz)
chronicle_gzip(${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog ${changelog_gz})
add_custom_target(debian_changelog ALL DEPENDS ${changelog_gz})
install(FILES ${changelog_gz} DESTINATION ${debian_doc})

install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  RENAME chronicle)

# The folder of the sealing key, empty: the package never ships or makes a key. postinst gives
# it to root:sealed-exec 0750.
install(DIRECTORY DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/sealed-exec)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME chronicle)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_CONTACT "The chronicle authors <chronicle@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "supervisors that stamp, record and seal what a program gets")
set(CPACK_PACKAGE_DESCRIPTION [=[
Small supervisors that start one program, watch it and end with its exit
status. stream-chronicle relays the program's standard output and standard
error line by line, each line stamped with the UTC time to the nanosecond.
task-chronicle does the same for a job, copies each stamped stream into a
file and reports its own and the job's PID to its caller. sealed-exec opens
sealed values from a JSON document into the program's environment with the
deployment's sealing key; seal-value makes sealed values.]=])
set(chronicle_view_description "\nchronicle-view reads a job's record as one timeline.")
set(CPACK_DEBIAN_FILE_NAME "chronicle_${PROJECT_VERSION}_amd64.deb")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The tools are static (dpkg-shlibdeps finds no library to depend on); the maintainer scripts
# make the group with adduser.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/postinst ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)

# At the end of the top directory, when every tool's folder has been added.
function(chronicle_debian_package)
  if(TARGET chronicle-view)
    string(APPEND CPACK_PACKAGE_DESCRIPTION "${chronicle_view_description}")
  endif()
  include(CPack)
endfunction()
cmake_language(DEFER CALL chronicle_debian_package)
