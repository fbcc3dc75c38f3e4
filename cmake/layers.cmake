# Every folder of the program is a layer: a library of its own that links
# only the layers below it. A layer's headers are reached through an include
# root of its own in the build tree, which holds symbolic links to the
# folder's headers (never to a folder inside it), and a target gets that root
# only by linking the layer, directly or through a layer above. An include of
# a layer the target does not stand on, one that points up, then fails to
# compile ("fatal error: control/program.h: No such file or directory").

# The include root of `folder` (its path from the top of the tree), made
# afresh at every configure: a header added or removed configures anew.
function(layer_include_root folder root_variable)
  string(REPLACE "/" "_" id "${folder}")
  set(root ${CMAKE_BINARY_DIR}/layers/${id})
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${folder})
  foreach(header ${headers})
    get_filename_component(name ${header} NAME)
    file(CREATE_LINK ${header} ${root}/${folder}/${name} SYMBOLIC)
  endforeach()
  set(${root_variable} ${root} PARENT_SCOPE)
endfunction()

# add_layer(NAME FOLDER [BELOW layer...]): the library NAME of FOLDER's
# sources (an interface library where it has headers only), standing on the
# layers BELOW.
function(add_layer name folder)
  cmake_parse_arguments(PARSE_ARGV 2 layer "" "" "BELOW")
  layer_include_root(${folder} root)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${root})
    target_link_libraries(${name} PUBLIC ${layer_BELOW})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${root})
    target_link_libraries(${name} INTERFACE ${layer_BELOW})
  endif()
endfunction()
