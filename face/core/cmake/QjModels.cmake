# Model data of the face libraries, generated at build time by the model tool (tools/qjmodel).
#
#   qj_synthetic_file(<var> <network> <kind>)
#       Sets <var> to a file of a synthetic network; <kind> is prototxt (text definition),
#       protobin (binary definition), caffemodel (weights) or mean (mean blob, landmark only).
#
#   qj_network_file(<var> <networks> <network> <kind>)
#       The same from the trained networks (qj_trained_file, cmake/TrainedNetworks.cmake) when
#       <networks> is "trained", else from the synthetic ones. <kind> package gives the resource
#       package of the landmark or the feature network (QJ_TRAINED_<NETWORK>_PACKAGE, or
#       QJ_SYNTHETIC_<NETWORK>_PACKAGE, which that library's folder sets).
#
#   qj_model_package(<output> [HEADER1 <text>] [HEADER2 <text>] ENTRIES <name> <file> ...)
#       Builds a resource package from files.
#
#   qj_embed_models(<target> TYPE <type> [VARIABLE <c++ name>] RESOURCES <name> <file> ...)
#       Packs each file into a model container and links the containers into <target> as a
#       resource table (default variable quillet::model::kEmbeddedModels, see
#       qjcore/embedded_models.h). The containers are assembled in whole (.incbin), so a large
#       network costs no compile time.
#
#   qj_model_file(<target> <output> <file> [NUMBER <n>])
#       Writes a model container file (numbered when NUMBER is given) whenever <target> is built.

set(QJ_SYNTHETIC_DIR "${CMAKE_BINARY_DIR}/models/synthetic" CACHE INTERNAL "")
set(QJ_SYNTHETIC_NETWORKS detector live-color live-bw landmark ptscore pose feature CACHE INTERNAL "")

set(_qj_synthetic_files "")
foreach(network ${QJ_SYNTHETIC_NETWORKS})
    list(APPEND _qj_synthetic_files
        "${QJ_SYNTHETIC_DIR}/${network}.prototxt"
        "${QJ_SYNTHETIC_DIR}/${network}.protobin"
        "${QJ_SYNTHETIC_DIR}/${network}.caffemodel")
endforeach()
list(APPEND _qj_synthetic_files "${QJ_SYNTHETIC_DIR}/landmark.mean.binaryproto")
set(QJ_SYNTHETIC_FILES ${_qj_synthetic_files} CACHE INTERNAL "")

add_custom_command(
    OUTPUT ${QJ_SYNTHETIC_FILES}
    COMMAND qjmodel synth all "${QJ_SYNTHETIC_DIR}"
    DEPENDS qjmodel
    COMMENT "Generating the synthetic networks"
    VERBATIM)
add_custom_target(qj_synthetic_models ALL DEPENDS ${QJ_SYNTHETIC_FILES})

function(qj_synthetic_file var network kind)
    if(NOT network IN_LIST QJ_SYNTHETIC_NETWORKS)
        message(FATAL_ERROR "qj_synthetic_file: no synthetic network '${network}'")
    endif()
    if(kind STREQUAL "mean")
        set(${var} "${QJ_SYNTHETIC_DIR}/${network}.mean.binaryproto" PARENT_SCOPE)
    elseif(kind MATCHES "^(prototxt|protobin|caffemodel)$")
        set(${var} "${QJ_SYNTHETIC_DIR}/${network}.${kind}" PARENT_SCOPE)
    else()
        message(FATAL_ERROR "qj_synthetic_file: unknown kind '${kind}'")
    endif()
endfunction()

function(qj_network_file var networks network kind)
    if(kind STREQUAL "package")
        string(TOUPPER "${network}" upper)
        if(networks STREQUAL "trained")
            set(file "${QJ_TRAINED_${upper}_PACKAGE}")
        else()
            set(file "${QJ_SYNTHETIC_${upper}_PACKAGE}")
        endif()
        if(NOT file)
            message(FATAL_ERROR "qj_network_file: no ${networks} package of '${network}'")
        endif()
    elseif(networks STREQUAL "trained")
        qj_trained_file(file ${network} ${kind})
    else()
        qj_synthetic_file(file ${network} ${kind})
    endif()
    set(${var} "${file}" PARENT_SCOPE)
endfunction()

# Files that other rules made: depend on the target that makes them (the trained networks'
# own packing rules, inside those targets, excepted).
function(_qj_file_depends var)
    set(deps ${ARGN} qjmodel)
    foreach(file ${ARGN})
        if(file IN_LIST QJ_SYNTHETIC_FILES)
            list(APPEND deps qj_synthetic_models)
        elseif(NOT _qj_within_trained_rules AND file IN_LIST QJ_TRAINED_MODELS_FILES)
            list(APPEND deps qj_trained_models)
        elseif(NOT _qj_within_trained_rules AND file IN_LIST QJ_TRAINED_FEATURE_FILES)
            list(APPEND deps qj_trained_feature)
        endif()
    endforeach()
    list(REMOVE_DUPLICATES deps)
    set(${var} ${deps} PARENT_SCOPE)
endfunction()

# Splits "<name> <file> ..." into name=file arguments for qjmodel and the list of files.
function(_qj_pairs function args_var files_var)
    list(LENGTH ARGN n)
    math(EXPR odd "${n} % 2")
    if(n EQUAL 0 OR odd)
        message(FATAL_ERROR "${function}: takes pairs of name and file")
    endif()
    set(args "")
    set(files "")
    math(EXPR last "${n} - 1")
    foreach(i RANGE 0 ${last} 2)
        math(EXPR j "${i} + 1")
        list(GET ARGN ${i} name)
        list(GET ARGN ${j} file)
        list(APPEND args "${name}=${file}")
        list(APPEND files "${file}")
    endforeach()
    set(${args_var} ${args} PARENT_SCOPE)
    set(${files_var} ${files} PARENT_SCOPE)
endfunction()

function(qj_model_package output)
    cmake_parse_arguments(P "" "HEADER1;HEADER2" "ENTRIES" ${ARGN})
    _qj_pairs(qj_model_package args files ${P_ENTRIES})
    set(headers "")
    if(DEFINED P_HEADER1)
        list(APPEND headers --header1 "${P_HEADER1}")
    endif()
    if(DEFINED P_HEADER2)
        list(APPEND headers --header2 "${P_HEADER2}")
    endif()
    _qj_file_depends(deps ${files})
    add_custom_command(
        OUTPUT "${output}"
        COMMAND qjmodel package ${headers} "${output}" ${args}
        DEPENDS ${deps}
        COMMENT "Packing ${output}"
        VERBATIM)
endfunction()

function(qj_embed_models target)
    cmake_parse_arguments(E "" "TYPE;VARIABLE" "RESOURCES" ${ARGN})
    if(NOT E_TYPE)
        message(FATAL_ERROR "qj_embed_models: TYPE is required")
    endif()
    if(NOT E_VARIABLE)
        set(E_VARIABLE "quillet::model::kEmbeddedModels")
    endif()
    _qj_pairs(qj_embed_models args files ${E_RESOURCES})
    set(stem "${CMAKE_CURRENT_BINARY_DIR}/${target}_embedded_models")
    set(source "${stem}.cpp")
    # The containers themselves, which the source takes in with the assembler's .incbin.
    set(containers "")
    list(LENGTH files count)
    foreach(i RANGE 1 ${count})
        list(APPEND containers "${stem}.${i}.bin")
    endforeach()
    _qj_file_depends(deps ${files})
    add_custom_command(
        OUTPUT "${source}" ${containers}
        COMMAND qjmodel embed --type "${E_TYPE}" --variable "${E_VARIABLE}" "${source}" ${args}
        DEPENDS ${deps}
        COMMENT "Embedding the models of ${target}"
        VERBATIM)
    target_sources(${target} PRIVATE "${source}")
    set_source_files_properties("${source}" PROPERTIES OBJECT_DEPENDS "${containers}")
    target_link_libraries(${target} PRIVATE qjfacecore)
endfunction()

function(qj_model_file target output file)
    cmake_parse_arguments(M "" "NUMBER" "" ${ARGN})
    set(form "")
    if(DEFINED M_NUMBER)
        set(form --number "${M_NUMBER}")
    endif()
    _qj_file_depends(deps "${file}")
    add_custom_command(
        OUTPUT "${output}"
        COMMAND qjmodel container ${form} "${file}" "${output}"
        DEPENDS ${deps}
        COMMENT "Writing ${output}"
        VERBATIM)
    get_filename_component(name "${output}" NAME)
    string(MAKE_C_IDENTIFIER "${target}_${name}" custom)
    add_custom_target(${custom} DEPENDS "${output}")
    add_dependencies(${target} ${custom})
endfunction()
