# Run by `cmake --install` before it installs anything: records the folders that this install is
# about to create, so that uninstall.cmake can remove them again once they are empty, and no folder
# that was there before. The list holds the full paths, DESTDIR included, deepest first, and keeps
# the folders that earlier installs created and that are still there.
# Set by the caller: chronicle_folder_list (the list's file), chronicle_destinations (the install's
# folders, relative to the prefix or absolute).
set(created "")
if(EXISTS "${chronicle_folder_list}")
  file(STRINGS "${chronicle_folder_list}" earlier)
  foreach(folder IN LISTS earlier)
    if(IS_DIRECTORY "${folder}")
      list(APPEND created "${folder}")
    endif()
  endforeach()
endif()
foreach(destination IN LISTS chronicle_destinations)
  cmake_path(ABSOLUTE_PATH destination BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE)
  string(REGEX REPLACE "(.)/+$" "\\1" destination "${destination}")  # no trailing "/"
  set(folder "${destination}")
  # Up to the first folder that is there already; "/" always is.
  while(NOT folder STREQUAL "/" AND NOT folder STREQUAL "" AND NOT IS_DIRECTORY "$ENV{DESTDIR}${folder}")
    list(APPEND created "$ENV{DESTDIR}${folder}")
    cmake_path(GET folder PARENT_PATH folder)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES created)
# Deepest first: a folder comes before the folder that holds it.
list(SORT created ORDER DESCENDING)
list(JOIN created "\n" lines)
file(WRITE "${chronicle_folder_list}" "${lines}\n")
