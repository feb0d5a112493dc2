# Who may include what, floor by floor:
#  - the system's modules (app, pattern, output, display) reach the platform through its face
#    only, platform/dos/: no other platform header, no host, no SDL; the face's headers include
#    nothing of the platform beyond the face;
#  - platform/support/ (pure helpers) includes nothing of the platform;
#  - platform/machine/ (the devices and the state the face drives) includes the face's headers
#    and support only: never control, a host, boot or a module of the system; its devices never
#    name a feature (boot puts the run gate on their tick hooks, platform/machine/tickHooks.h);
#  - platform/control/ (what drives the machine from outside) and the face's code never include
#    a host, boot or a module of the system;
#  - a host never includes a module of the system, nor boot;
#  - the remote commands (remote/) are included by boot and tests only: the system, the platform
#    and the hosts never see them (the network host reaches them through platform/control/remote.h);
#  - nobody includes boot/: it is the top, and wires the rest.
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

set(_src ${CMAKE_SOURCE_DIR})
set(_features "app/|pattern/|output/|display/|remote/|boot/")

file(GLOB _system CONFIGURE_DEPENDS ${_src}/app/*.[ch]* ${_src}/pattern/*.[ch]*
     ${_src}/output/*.[ch]* ${_src}/display/*.[ch]* ${_src}/platform/dos/*.h)
refuseIncludes("a platform header outside platform/dos/" "SDL|platform/" "platform/dos/" ${_system})
refuseIncludes("the remote commands or boot" "remote/|boot/" "" ${_system})

file(GLOB _support CONFIGURE_DEPENDS ${_src}/platform/support/*.[ch]*)
refuseIncludes("another part of the platform" "SDL|platform/|${_features}" "platform/support/" ${_support})

file(GLOB _machine CONFIGURE_DEPENDS ${_src}/platform/machine/*.[ch]*)
refuseIncludes("control, a host, boot or a module of the system" "SDL|platform/|${_features}"
               "platform/machine/|platform/support/|platform/dos/[a-zA-Z]*\\.h" ${_machine})
refuseIncludes("the run control" "platform/control/runControl" "" ${_machine})

file(GLOB _control CONFIGURE_DEPENDS ${_src}/platform/control/*.[ch]* ${_src}/platform/dos/*.cpp)
refuseIncludes("a host, boot or a module of the system" "SDL|platform/hosts/|${_features}" "" ${_control})

file(GLOB_RECURSE _hosts CONFIGURE_DEPENDS ${_src}/platform/hosts/*.[ch]*)
refuseIncludes("a module of the system or boot" "${_features}" "" ${_hosts})

file(GLOB_RECURSE _below CONFIGURE_DEPENDS ${_src}/platform/*.[ch]* ${_src}/remote/*.[ch]*
     ${_src}/tools/*.[ch]* ${_src}/bench/*.[ch]*)
refuseIncludes("boot, which nobody includes" "boot/" "" ${_below})
