# norrigan_layer(NAME FILES globs... [EXCLUDE names...] [FOLDERS folders...] [DEPENDS layers...]
#                [LINKS libraries...])
#
# Makes the static library norrigan_NAME from the sources the globs find (relative to the project
# root, EXCLUDE dropping files by name). Its include path is a folder of links, one per source
# folder it may include: its own FOLDERS (default: NAME) and those of every layer it depends on,
# directly or not. A header of any other folder is simply not there, so an include that points
# up the layers fails to compile instead of quietly tying the layers together. LINKS names outside
# libraries that only this layer uses.

function(norrigan_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 LAYER "" "" "FILES;EXCLUDE;FOLDERS;DEPENDS;LINKS")
  if(NOT LAYER_FOLDERS)
    set(LAYER_FOLDERS ${name})
  endif()
  set(globs)
  foreach(pattern ${LAYER_FILES})
    list(APPEND globs ${PROJECT_SOURCE_DIR}/${pattern})
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  foreach(excluded ${LAYER_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "/${excluded}$")
  endforeach()

  set(folders ${LAYER_FOLDERS})
  foreach(dep ${LAYER_DEPENDS})
    get_property(dep_folders GLOBAL PROPERTY NORRIGAN_LAYER_FOLDERS_${dep})
    list(APPEND folders ${dep_folders})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set_property(GLOBAL PROPERTY NORRIGAN_LAYER_FOLDERS_${name} ${folders})

  set(view ${CMAKE_BINARY_DIR}/layers/${name})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  foreach(folder ${folders})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${view}/${folder} SYMBOLIC)
  endforeach()

  add_library(norrigan_${name} STATIC ${sources})
  target_include_directories(norrigan_${name} PRIVATE ${view})
  set(deps)
  foreach(dep ${LAYER_DEPENDS})
    list(APPEND deps norrigan_${dep})
  endforeach()
  target_link_libraries(norrigan_${name} PUBLIC ${deps} PRIVATE ${LAYER_LINKS})
endfunction()

# Gives an executable the include view of one layer (the layer it stands on).
function(norrigan_use_layer_headers target layer)
  target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/layers/${layer})
endfunction()
