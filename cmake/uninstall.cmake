# Removes every file an install manifest lists, under DESTDIR as the install was, then the
# project's own documentation folder if that left it empty. Shared folders (bin/,
# share/man/man1/) stay.
# Usage: [DESTDIR=D] cmake -DMANIFEST=build/install_manifest.txt -DDOCDIR_SUFFIX=share/doc/chronicle
#        -P uninstall.cmake
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "No install manifest ${MANIFEST}: nothing was installed from this build")
endif()
file(STRINGS "${MANIFEST}" installed)
set(folders "")
foreach(entry IN LISTS installed)
  # The manifest lists the paths without DESTDIR.
  set(file "$ENV{DESTDIR}${entry}")
  if(IS_SYMLINK "${file}" OR EXISTS "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
  else()
    message(STATUS "Already gone: ${file}")
  endif()
  cmake_path(GET file PARENT_PATH folder)
  list(APPEND folders "${folder}")
endforeach()
list(REMOVE_DUPLICATES folders)
foreach(folder IN LISTS folders)
  if(folder MATCHES "/${DOCDIR_SUFFIX}$" AND IS_DIRECTORY "${folder}")
    # rmdir keeps a folder that holds anything else.
    execute_process(COMMAND rmdir --ignore-fail-on-non-empty "${folder}")
  endif()
endforeach()
