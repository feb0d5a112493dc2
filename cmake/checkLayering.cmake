# Who may include what:
#  - the system's modules (app, pattern, output, display) reach the platform through its face
#    only, platform/dos/: no other platform header, no host, no SDL;
#  - the face's headers include nothing of the platform beyond the face;
#  - the machine (platform/*, platform/dos/*, platform/machine/*) never includes a host or boot;
#  - the devices (platform/machine/*) never include the run control: boot puts its gate on their
#    tick hooks (platform/machine/tickHooks.h);
#  - a host never includes a module of the system, nor boot;
#  - the remote commands (remote/) are included by boot and tests only: the system, the machine
#    and the hosts never see them (the network host reaches them through platform/remote.h).
set(_include "^[ \t]*#[ \t]*include[ \t]*[<\"]")

# refuse, in each of files, an include that matches refused and not allowed (allowed may be "")
function(refuseIncludes what refused allowed)
  foreach(f ${ARGN})
    file(STRINGS ${f} _bad REGEX "${_include}(${refused})")
    if(allowed)
      list(FILTER _bad EXCLUDE REGEX "${_include}(${allowed})")
    endif()
    if(_bad)
      message(FATAL_ERROR "layering: ${f} includes ${what}: ${_bad}")
    endif()
  endforeach()
endfunction()

file(GLOB _system CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/app/*.[ch]* ${CMAKE_SOURCE_DIR}/pattern/*.[ch]*
     ${CMAKE_SOURCE_DIR}/output/*.[ch]* ${CMAKE_SOURCE_DIR}/display/*.[ch]*
     ${CMAKE_SOURCE_DIR}/platform/dos/*.h)
refuseIncludes("a platform header outside platform/dos/" "SDL|platform/" "platform/dos/" ${_system})
refuseIncludes("the remote commands" "remote/" "" ${_system})

file(GLOB _machine CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/platform/*.[ch]* ${CMAKE_SOURCE_DIR}/platform/dos/*.[ch]*
     ${CMAKE_SOURCE_DIR}/platform/machine/*.[ch]*)
refuseIncludes("a host, boot or a module of the system" "SDL|platform/hosts/|platform/boot/|app/|pattern/|output/|display/|remote/" "" ${_machine})

file(GLOB _devices CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/machine/*.[ch]*)
refuseIncludes("the run control" "platform/runControl" "" ${_devices})

file(GLOB_RECURSE _hosts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/hosts/*.[ch]*)
refuseIncludes("a module of the system or boot" "app/|pattern/|output/|display/|platform/boot/|remote/" "" ${_hosts})
