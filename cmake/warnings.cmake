# One explicit warning list for every target of the project.
add_compile_options(
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor> $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast> -Wcast-align -Wunused
  $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual> -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
if(CHRONICLE_WERROR)
  add_compile_options(-Werror)
endif()
