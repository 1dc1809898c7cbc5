# The npm package the trained face networks come from, pinned by version and SHA-256, and the check
# every use of its file goes through. No side effects: included by TrainedNetworks.cmake at
# configure time and by faceapi-unpack.cmake at build time.

set(ORVIDA_FACEAPI_PACKAGE "@vladmandic/face-api")
set(ORVIDA_FACEAPI_VERSION "1.7.15")
set(ORVIDA_FACEAPI_SHA256 "0d77fffeef362ef9c0939cf6c567f3a2e8e177f114fa257a3270cbd2e509b031")
set(ORVIDA_FACEAPI_FILE_NAME "vladmandic-face-api-${ORVIDA_FACEAPI_VERSION}.tgz")

# Sets <error_var> to an explanation when <file> is not the pinned package, else to "".
function(orvida_check_faceapi_package file error_var)
    set(how "Delete it to fetch the package again, or configure with -DORVIDA_TRAINED_NETWORKS=OFF to build with the synthetic networks only.")
    if(NOT EXISTS "${file}")
        set(${error_var} "${file} does not exist. ${how}" PARENT_SCOPE)
        return()
    endif()
    file(SHA256 "${file}" actual)
    if(NOT actual STREQUAL ORVIDA_FACEAPI_SHA256)
        file(SIZE "${file}" size)
        set(${error_var}
            "${file} (${size} bytes) is not the pinned ${ORVIDA_FACEAPI_PACKAGE} ${ORVIDA_FACEAPI_VERSION}: its SHA-256 is ${actual}, the pinned one ${ORVIDA_FACEAPI_SHA256}. The file was changed or cut short; nothing is read from it. ${how}"
            PARENT_SCOPE)
        return()
    endif()
    set(${error_var} "" PARENT_SCOPE)
endfunction()
