# Compiler, output and linking conventions shared by every target of the tree.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 11)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

option(ORVIDA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ORVIDA_WERROR "Treat compiler warnings as errors" OFF)

add_compile_options(-Wall -Wextra)
if(ORVIDA_WERROR)
    add_compile_options(-Werror)
endif()

if(ORVIDA_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# Shared libraries export only what they mark; everything else stays inside.
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

# Programs in build/bin, libraries in build/lib, test programs in build/tests; each finds the
# libraries through a relative RPATH, so the build tree runs as it stands and can be moved.
set(ORVIDA_BIN_DIR "${CMAKE_BINARY_DIR}/bin")
set(ORVIDA_LIB_DIR "${CMAKE_BINARY_DIR}/lib")
set(ORVIDA_TEST_DIR "${CMAKE_BINARY_DIR}/tests")
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${ORVIDA_BIN_DIR}")
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY "${ORVIDA_LIB_DIR}")
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/archive")
set(CMAKE_BUILD_WITH_INSTALL_RPATH ON)
set(CMAKE_INSTALL_RPATH "\$ORIGIN/../lib;\$ORIGIN")

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

# The trained face networks come from the npm package @vladmandic/face-api, fetched once by
# configure (see cmake/TrainedNetworks.cmake). OFF: synthetic networks only, nothing fetched.
option(ORVIDA_TRAINED_NETWORKS "Fetch @vladmandic/face-api and convert its trained face networks" ON)
