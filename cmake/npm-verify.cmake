# Build step before each conversion of a package's files: checks that the files npm-unpack.cmake
# unpacked are still the ones it took out of the checked package (their SHA-256s are in its
# stamp), so an unpacked file edited or replaced later is never converted.
#   cmake -DSTAMP=<file> -DDESTINATION=<dir> -P npm-verify.cmake
cmake_minimum_required(VERSION 3.20)

file(STRINGS "${STAMP}" lines)
set(how "Delete ${STAMP} to unpack the package again.")
if(NOT lines)
    message(FATAL_ERROR "${STAMP} lists no unpacked files. ${how}")
endif()
foreach(line ${lines})
    string(REGEX MATCH "^([0-9a-f]+) (.+)$" matched "${line}")
    if(NOT matched)
        message(FATAL_ERROR "${STAMP} has a malformed line '${line}'. ${how}")
    endif()
    set(file "${DESTINATION}/${CMAKE_MATCH_2}")
    set(expected "${CMAKE_MATCH_1}")
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "${file}, unpacked from the checked package, is missing. ${how}")
    endif()
    file(SHA256 "${file}" actual)
    if(NOT actual STREQUAL expected)
        message(FATAL_ERROR "${file} was changed after it was unpacked from the checked package; nothing is read from it. ${how}")
    endif()
endforeach()
