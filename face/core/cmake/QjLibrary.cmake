# qj_face_library(<target> EXPORTS <version script>)
#
# Makes <target> a face library as it is delivered: only the C functions its version script
# names leave it (everything else, the shared core's C++ included, stays inside), and every
# symbol it uses must be resolved when it is linked.
function(qj_face_library target)
    cmake_parse_arguments(ARG "" "EXPORTS" "" ${ARGN})
    if(NOT ARG_EXPORTS)
        message(FATAL_ERROR "qj_face_library(${target}): EXPORTS <version script> is required")
    endif()
    target_link_options(${target} PRIVATE "LINKER:--version-script=${ARG_EXPORTS}" "LINKER:--no-undefined")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${ARG_EXPORTS}")
endfunction()
