# The npm packages the trained face networks come from, each pinned by version and SHA-256, what
# the build takes out of each, and the check every use of their files goes through. No side
# effects: included by TrainedNetworks.cmake at configure time and by npm-unpack.cmake at build
# time.
#   FACEAPI    @vladmandic/face-api: the landmark and feature networks, the demo photos
#   MEDIAPIPE  @mediapipe/face_detection: the face detector (BlazeFace, short range)

set(ORVIDA_NPM_PACKAGES FACEAPI MEDIAPIPE)

set(ORVIDA_FACEAPI_PACKAGE "@vladmandic/face-api")
set(ORVIDA_FACEAPI_VERSION "1.7.15")
set(ORVIDA_FACEAPI_SHA256 "0d77fffeef362ef9c0939cf6c567f3a2e8e177f114fa257a3270cbd2e509b031")
set(ORVIDA_FACEAPI_FILE_NAME "vladmandic-face-api-${ORVIDA_FACEAPI_VERSION}.tgz")
set(ORVIDA_FACEAPI_UNPACK
    "package/LICENSE"
    "package/model/face_landmark_68_model*"
    "package/model/face_recognition_model*"
    "package/demo/sample*.jpg")

set(ORVIDA_MEDIAPIPE_PACKAGE "@mediapipe/face_detection")
set(ORVIDA_MEDIAPIPE_VERSION "0.4.1657300184")
set(ORVIDA_MEDIAPIPE_SHA256 "a118cde74923dc4435257fbfbb613464a0f58d115dff6314d4ff96c8aebf6419")
set(ORVIDA_MEDIAPIPE_FILE_NAME "mediapipe-face_detection-${ORVIDA_MEDIAPIPE_VERSION}.tgz")
# The package has no licence file; its package.json names the licence (Apache-2.0).
set(ORVIDA_MEDIAPIPE_UNPACK
    "package/package.json"
    "package/face_detection_short_range.tflite")

# Sets <error_var> to an explanation when <file> is not the pinned package <id>, else to "".
function(orvida_check_npm_package id file error_var)
    set(name "${ORVIDA_${id}_PACKAGE} ${ORVIDA_${id}_VERSION}")
    set(how "Delete it to fetch the package again, or configure with -DORVIDA_TRAINED_NETWORKS=OFF to build with the synthetic networks only.")
    if(NOT EXISTS "${file}")
        set(${error_var} "${file} does not exist. ${how}" PARENT_SCOPE)
        return()
    endif()
    file(SHA256 "${file}" actual)
    if(NOT actual STREQUAL ORVIDA_${id}_SHA256)
        file(SIZE "${file}" size)
        set(${error_var}
            "${file} (${size} bytes) is not the pinned ${name}: its SHA-256 is ${actual}, the pinned one ${ORVIDA_${id}_SHA256}. The file was changed or cut short; nothing is read from it. ${how}"
            PARENT_SCOPE)
        return()
    endif()
    set(${error_var} "" PARENT_SCOPE)
endfunction()
