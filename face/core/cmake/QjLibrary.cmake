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

# Each face library with networks is built in two forms from the same code:
#   <name>            build/lib, with the networks the build chose (ORVIDA_FACE_NETWORKS),
#   <name>Synthetic   with the synthetic networks, for the tests that compute outputs by hand:
#                     in build/lib/synthetic (same file name, same soname) when the build chose
#                     the trained networks, else the same target as <name>.
# QJ_SYNTHETIC_LIB_DIR is where the synthetic forms (and the synthetic feadb.db60) are.
if(ORVIDA_FACE_NETWORKS STREQUAL "synthetic")
    set(QJ_SYNTHETIC_LIB_DIR "${ORVIDA_LIB_DIR}" CACHE INTERNAL "")
else()
    set(QJ_SYNTHETIC_LIB_DIR "${ORVIDA_LIB_DIR}/synthetic" CACHE INTERNAL "")
endif()

# qj_face_library_forms(<name> <builder>)
#   Calls <builder>(<target> <networks> <suffix>) for each form: <networks> "trained" or
#   "synthetic", <suffix> "" or "Synthetic", to be appended to the names of the other face
#   libraries the form links.
function(qj_face_library_forms name builder)
    cmake_language(CALL ${builder} ${name} ${ORVIDA_FACE_NETWORKS} "")
    if(ORVIDA_FACE_NETWORKS STREQUAL "synthetic")
        add_library(${name}Synthetic ALIAS ${name})
        return()
    endif()
    cmake_language(CALL ${builder} ${name}Synthetic synthetic Synthetic)
    # Found beside each other, and the shared core one folder up.
    set_target_properties(${name}Synthetic PROPERTIES
        OUTPUT_NAME ${name}
        LIBRARY_OUTPUT_DIRECTORY "${QJ_SYNTHETIC_LIB_DIR}"
        INSTALL_RPATH "\$ORIGIN;\$ORIGIN/..")
endfunction()

# qj_use_synthetic_libraries(<target> <name>...)
#   <target>, a test or benchmark program in build/tests or build/bench, runs on the synthetic
#   form of each face library named: it links the library (both forms export the same functions)
#   and its run path looks in build/lib/synthetic first. The loader takes a library by its soname
#   once loaded, so a library that <target> links and that asks for the delivered form (zv) gets
#   the synthetic one too; a synthetic form loads the synthetic forms it needs from its folder.
function(qj_use_synthetic_libraries target)
    target_link_libraries(${target} PRIVATE ${ARGN})
    if(ORVIDA_FACE_NETWORKS STREQUAL "synthetic")
        return()
    endif()
    foreach(name ${ARGN})
        add_dependencies(${target} ${name}Synthetic)
    endforeach()
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "\$ORIGIN/../lib/synthetic;${CMAKE_INSTALL_RPATH}")
endfunction()
