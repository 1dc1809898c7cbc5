# A package file that is not the pinned one, changed or cut short, stops the build step that
# unpacks it, with an error that says so and names the option; nothing is unpacked from it. With
# the real package at hand, it passes and is unpacked, and the check before a conversion passes
# until an unpacked file is changed or removed.
#   cmake -DWORK_DIR=<dir> -DPACKAGE=<FACEAPI|MEDIAPIPE> -DPACKAGE_FILE=<pinned tgz, may be absent>
#         -DUNPACKED_FILE=<a file the unpacking makes> -DPROJECT_DIR=<source> -P ...
include("${PROJECT_DIR}/cmake/NpmPackages.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# Runs the build step <script> of cmake/ with the definitions that follow.
function(run_step script result_var error_var)
    execute_process(
        COMMAND "${CMAKE_COMMAND}" ${ARGN} -P "${PROJECT_DIR}/cmake/${script}"
        RESULT_VARIABLE result
        ERROR_VARIABLE error)
    # CMake wraps its messages at blanks.
    string(REGEX REPLACE "[ \n]+" " " error "${error}")
    set(${result_var} "${result}" PARENT_SCOPE)
    set(${error_var} "${error}" PARENT_SCOPE)
endfunction()

function(unpack file result_var error_var)
    run_step(npm-unpack.cmake result error "-DPACKAGE=${PACKAGE}" "-DPACKAGE_FILE=${file}"
             "-DDESTINATION=${WORK_DIR}/unpacked" "-DSTAMP=${WORK_DIR}/unpacked.stamp")
    set(${result_var} "${result}" PARENT_SCOPE)
    set(${error_var} "${error}" PARENT_SCOPE)
endfunction()

set(cases "${WORK_DIR}/other.tgz")
file(WRITE "${WORK_DIR}/other.tgz" "not the package")
if(EXISTS "${PACKAGE_FILE}")
    execute_process(COMMAND head -c 100000 "${PACKAGE_FILE}" OUTPUT_FILE "${WORK_DIR}/cut.tgz")
    file(COPY_FILE "${PACKAGE_FILE}" "${WORK_DIR}/changed.tgz")
    file(APPEND "${WORK_DIR}/changed.tgz" "x")
    list(APPEND cases "${WORK_DIR}/cut.tgz" "${WORK_DIR}/changed.tgz")
endif()

foreach(case ${cases})
    unpack("${case}" result error)
    if(result EQUAL 0)
        message(FATAL_ERROR "${case} was accepted")
    endif()
    foreach(expected "is not the pinned ${ORVIDA_${PACKAGE}_PACKAGE} ${ORVIDA_${PACKAGE}_VERSION}" "its SHA-256 is"
                     "-DORVIDA_TRAINED_NETWORKS=OFF")
        string(FIND "${error}" "${expected}" at)
        if(at LESS 0)
            message(FATAL_ERROR "the refusal of ${case} does not say '${expected}':\n${error}")
        endif()
    endforeach()
    if(EXISTS "${WORK_DIR}/unpacked" OR EXISTS "${WORK_DIR}/unpacked.stamp")
        message(FATAL_ERROR "something was unpacked from ${case}")
    endif()
endforeach()

if(EXISTS "${PACKAGE_FILE}")
    unpack("${PACKAGE_FILE}" result error)
    if(NOT result EQUAL 0 OR NOT EXISTS "${WORK_DIR}/unpacked/${UNPACKED_FILE}"
       OR NOT EXISTS "${WORK_DIR}/unpacked.stamp")
        message(FATAL_ERROR "the pinned package was not unpacked (${result}):\n${error}")
    endif()
endif()

function(verify result_var error_var)
    run_step(npm-verify.cmake result error "-DSTAMP=${WORK_DIR}/unpacked.stamp" "-DDESTINATION=${WORK_DIR}/unpacked")
    set(${result_var} "${result}" PARENT_SCOPE)
    set(${error_var} "${error}" PARENT_SCOPE)
endfunction()

if(EXISTS "${PACKAGE_FILE}")
    verify(result error)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "the files just unpacked were refused:\n${error}")
    endif()
    set(unpacked "${WORK_DIR}/unpacked/${UNPACKED_FILE}")
    file(APPEND "${unpacked}" "x")
    verify(result error)
    string(FIND "${error}" "${UNPACKED_FILE} was changed after it was unpacked" at)
    if(result EQUAL 0 OR at LESS 0)
        message(FATAL_ERROR "a changed unpacked file was not refused (${result}):\n${error}")
    endif()
    file(REMOVE "${unpacked}")
    verify(result error)
    string(FIND "${error}" "${UNPACKED_FILE}, unpacked from the checked package, is missing" at)
    if(result EQUAL 0 OR at LESS 0)
        message(FATAL_ERROR "a removed unpacked file was not refused (${result}):\n${error}")
    endif()
endif()
