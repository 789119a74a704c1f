# A room is a folder of the core with its own library. Sources are picked up by
# glob so a new file needs no edit here; a room with no sources yet is an
# interface library.
function(qvx_room name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.c)
  # A room owns its direct folder; nested rooms (graphics/raster, graphics/text)
  # are separate, and script/boot holds data, not code.
  list(FILTER srcs EXCLUDE REGEX "/script/boot/")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${QVX_CORE_FLAGS}>)
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARGN} qvx_deps)
    if(QVX_ALLOC_PASSTHROUGH)
      target_compile_definitions(${name} PUBLIC QVX_ALLOC_PASSTHROUGH=1)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARGN} qvx_deps)
    if(QVX_ALLOC_PASSTHROUGH)
      target_compile_definitions(${name} INTERFACE QVX_ALLOC_PASSTHROUGH=1)
    endif()
  endif()
endfunction()
