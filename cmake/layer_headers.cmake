# Each layer's headers are seen as "layer/file.h" by the targets that link the layer, and by no
# other: the include directory a layer hands on holds a link to that layer's folder alone, so an
# include that skips a layer fails to compile instead of tying the layers together unnoticed.
#   hq5n_layer_headers(TARGET FOLDER [AS NAME])
# FOLDER is below the source root; NAME, the path the includes use, defaults to FOLDER.
function(hq5n_layer_headers target folder)
    cmake_parse_arguments(PARSE_ARGV 2 layer "" "AS" "")
    set(name ${folder})
    if(layer_AS)
        set(name ${layer_AS})
    endif()
    set(root ${PROJECT_BINARY_DIR}/layers/${target})
    # Made anew at each configure, so that a layer that moved leaves no link behind (links are
    # removed, never followed).
    file(REMOVE_RECURSE ${root})
    get_filename_component(parent ${root}/${name} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${name} SYMBOLIC)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE ${root})
    else()
        target_include_directories(${target} PUBLIC ${root})
    endif()
endfunction()
