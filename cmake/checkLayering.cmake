# The system's modules (app, pattern, output, display) and the machine (platform/*.cpp,
# platform/machine) never include a host, SDL or the remote commands; hosts never include a
# module of the system nor the remote commands (they reach them through platform/remote.h).
file(GLOB _core CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/app/*.[ch]* ${CMAKE_SOURCE_DIR}/pattern/*.[ch]*
     ${CMAKE_SOURCE_DIR}/output/*.[ch]* ${CMAKE_SOURCE_DIR}/display/*.[ch]*
     ${CMAKE_SOURCE_DIR}/platform/*.[ch]* ${CMAKE_SOURCE_DIR}/platform/machine/*.[ch]*)
foreach(f ${_core})
  file(STRINGS ${f} _bad REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](SDL|platform/hosts/|platform/boot/|remote/)")
  if(_bad)
    message(FATAL_ERROR "layering: ${f} includes a host: ${_bad}")
  endif()
endforeach()
file(GLOB_RECURSE _hosts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/hosts/*.[ch]*)
foreach(f ${_hosts})
  file(STRINGS ${f} _bad REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](app|pattern|output|display|remote)/")
  if(_bad)
    message(FATAL_ERROR "layering: host ${f} includes a module of the system: ${_bad}")
  endif()
endforeach()
