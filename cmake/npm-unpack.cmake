# Build step: checks a package file against its pinned SHA-256 and only then unpacks what the
# build uses of it (NpmPackages.cmake lists both).
#   cmake -DPACKAGE=<FACEAPI|MEDIAPIPE> -DPACKAGE_FILE=<tgz> -DDESTINATION=<dir> -DSTAMP=<file> -P npm-unpack.cmake
cmake_minimum_required(VERSION 3.20)
include("${CMAKE_CURRENT_LIST_DIR}/NpmPackages.cmake")

if(NOT PACKAGE IN_LIST ORVIDA_NPM_PACKAGES)
    message(FATAL_ERROR "npm-unpack.cmake: no pinned package '${PACKAGE}'")
endif()
orvida_check_npm_package(${PACKAGE} "${PACKAGE_FILE}" error)
if(error)
    message(FATAL_ERROR "${error}")
endif()
file(REMOVE_RECURSE "${DESTINATION}")
file(ARCHIVE_EXTRACT INPUT "${PACKAGE_FILE}" DESTINATION "${DESTINATION}" PATTERNS ${ORVIDA_${PACKAGE}_UNPACK})
file(TOUCH "${STAMP}")
