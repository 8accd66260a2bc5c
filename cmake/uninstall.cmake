# Removes every file an install manifest lists, under DESTDIR as the install was; then the folders
# that the installs created (FOLDERS, the list cmake/install_folders.cmake keeps) once they are
# empty, and the project's own documentation folder if that left it empty. A folder that was there
# before the install, or that holds anything else, stays.
# Usage: [DESTDIR=D] cmake -DMANIFEST=build/install_manifest.txt [-DFOLDERS=build/install_folders.txt]
#        -DDOCDIR_SUFFIX=share/doc/chronicle -P uninstall.cmake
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

# rmdir removes a folder only when it is empty; --ignore-fail-on-non-empty keeps quiet about one
# that is not.
function(remove_if_empty folder)
  if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
    execute_process(COMMAND rmdir --ignore-fail-on-non-empty "${folder}" RESULT_VARIABLE failed)
    if(failed)
      message(WARNING "Could not remove the folder ${folder}")
    elseif(NOT EXISTS "${folder}")
      message(STATUS "Removing the folder ${folder}")
    endif()
  endif()
endfunction()

foreach(folder IN LISTS folders)
  if(folder MATCHES "/${DOCDIR_SUFFIX}$")
    remove_if_empty("${folder}")
  endif()
endforeach()
if(DEFINED FOLDERS AND EXISTS "${FOLDERS}")
  # Deepest first, as the list is; only the folders on the way to a file this run removed, so an
  # uninstall with another DESTDIR than the install's touches none of them.
  file(STRINGS "${FOLDERS}" created)
  set(left "")
  foreach(folder IN LISTS created)
    foreach(file IN LISTS installed)
      string(FIND "$ENV{DESTDIR}${file}" "${folder}/" at)
      if(at EQUAL 0)
        remove_if_empty("${folder}")
        break()
      endif()
    endforeach()
    if(IS_DIRECTORY "${folder}")
      list(APPEND left "${folder}")
    endif()
  endforeach()
  list(JOIN left "\n" lines)
  file(WRITE "${FOLDERS}" "${lines}\n")
endif()
