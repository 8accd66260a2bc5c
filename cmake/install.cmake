# Where `cmake --install` (and so `make install` and the Debian package) puts things: the tools in
# bin/, their pages in share/man/man1/ (man/CMakeLists.txt, compressed), the README and the licence in
# share/doc/chronicle/. Every rule belongs to the component `chronicle`.

# Makes `output` from `input` as Debian wants documentation compressed: gzip -9, reproducibly
# (no name, no time stamp). A target of the calling folder must depend on `output`.
function(chronicle_gzip input output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" gzip ${input} ${output}
    DEPENDS ${input}
    VERBATIM)
endfunction()

# Before anything is installed: the folders this install is about to create
# (cmake/install_folders.cmake), so that `make uninstall` removes them again once they are empty.
set(chronicle_install_folders ${CMAKE_BINARY_DIR}/install_folders.txt)
if(NOT CHRONICLE_DEB)
  install(CODE "set(chronicle_folder_list \"${chronicle_install_folders}\")
    set(chronicle_destinations \"${CMAKE_INSTALL_BINDIR};${CMAKE_INSTALL_MANDIR}/man1;${CMAKE_INSTALL_DOCDIR}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/install_folders.cmake\")")
endif()

set(chronicle_tools stream-chronicle task-chronicle sealed-exec seal-value chronicle-view)

# Run at the end of the top directory, so a tool whose folder is added after this file is
# installed all the same.
function(chronicle_install_tools)
  foreach(tool IN LISTS chronicle_tools)
    if(TARGET ${tool})
      install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
      if(CHRONICLE_DEB)
        # As Debian strips: the compiler's notes go too.
        install(CODE "execute_process(COMMAND objcopy --remove-section=.comment --remove-section=.note
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${tool}\" COMMAND_ERROR_IS_FATAL ANY)")
      endif()
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL chronicle_install_tools)

install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(CHRONICLE_DEB)
  include(cmake/packaging.cmake)
else()
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# `make uninstall` (target uninstall): removes what the last install listed in its manifest, then
# the folders the installs created, once empty.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
          -DFOLDERS=${chronicle_install_folders}
          -DDOCDIR_SUFFIX=${CMAKE_INSTALL_DOCDIR} -P ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake
  COMMENT "Removing the files of the last install"
  VERBATIM)
