# CHRONICLE_SANITIZE=address,undefined or thread builds everything with those sanitizers.
if(NOT CHRONICLE_SANITIZE STREQUAL "")
  set(sanitize_flags -fsanitize=${CHRONICLE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  if(CHRONICLE_SANITIZE MATCHES "undefined")
    # The vptr check probes memory through a pipe of its own, so under a lowered descriptor limit
    # (which the fault tests set on purpose) it reports every virtual call as invalid.
    list(APPEND sanitize_flags -fno-sanitize=vptr)
  endif()
  add_compile_options(${sanitize_flags})
  add_link_options(${sanitize_flags})
endif()
