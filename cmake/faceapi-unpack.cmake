# Build step: checks the face-api package file against its pinned SHA-256 and only then unpacks
# what the build uses (the three networks' weights, the demo photos, the licence).
#   cmake -DPACKAGE_FILE=<tgz> -DDESTINATION=<dir> -DSTAMP=<file> -P faceapi-unpack.cmake
include("${CMAKE_CURRENT_LIST_DIR}/FaceApiPackage.cmake")

orvida_check_faceapi_package("${PACKAGE_FILE}" error)
if(error)
    message(FATAL_ERROR "${error}")
endif()
file(REMOVE_RECURSE "${DESTINATION}")
file(ARCHIVE_EXTRACT INPUT "${PACKAGE_FILE}" DESTINATION "${DESTINATION}"
     PATTERNS
        "package/LICENSE"
        "package/model/ssd_mobilenetv1_model*"
        "package/model/face_landmark_68_model*"
        "package/model/face_recognition_model*"
        "package/demo/sample*.jpg")
file(TOUCH "${STAMP}")
