# Settings every target of the project's own code gets.
function(quor_target_defaults target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${QUOR_WARNINGS_AS_ERRORS}>:-Werror>)
  elseif(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${QUOR_WARNINGS_AS_ERRORS}>:/WX>)
  endif()
endfunction()

# quor_core(<name> SOURCES ... [LIBS ...]): a static core library whose headers sit beside its sources.
function(quor_core name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_LIBS)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  endif()
  quor_target_defaults(${name})
endfunction()

# quor_find_tool(<switch> <package> <name> <Debian package> <what needs it>): find_package of a tool
# that only the tests or the benchmarks need. With the switch (QUOR_BUILD_TESTS, QUOR_BUILD_BENCH) ON
# the tool is required; with AUTO a missing tool is named in the configure output and <package>_FOUND
# stays false, so that what needs it is left out.
macro(quor_find_tool switch package name debian purpose)
  if("${${switch}}" STREQUAL "AUTO")
    find_package(${package} QUIET)
    if(NOT ${package}_FOUND)
      message(STATUS "${name} not found: ${purpose} not built (install ${debian} on Debian; "
                     "-D${switch}=ON requires it)")
    endif()
  else()
    find_package(${package} REQUIRED)
  endif()
endmacro()
