# CHRONICLE_SANITIZE=address,undefined or thread builds everything with those sanitizers.
if(NOT CHRONICLE_SANITIZE STREQUAL "")
  add_compile_options(-fsanitize=${CHRONICLE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${CHRONICLE_SANITIZE})
endif()
