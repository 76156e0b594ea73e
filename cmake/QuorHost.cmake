# The host the plug-ins are built for. GNU Octave is the host these machines run and test; the MATLAB
# path builds the same gateway sources with MATLAB's 32-bit-compatible array API.
set(QUOR_HOST "Octave" CACHE STRING "Host the plug-ins are built for: Octave or MATLAB")
set_property(CACHE QUOR_HOST PROPERTY STRINGS Octave MATLAB)

# Where the ready toolbox lands: the plug-ins and the M-files beside them.
set(QUOR_TOOLBOX_DIR ${PROJECT_BINARY_DIR}/toolbox)

add_library(quor_host INTERFACE)

if(QUOR_HOST STREQUAL "Octave")
  find_program(QUOR_MKOCTFILE NAMES mkoctfile REQUIRED)
  find_program(QUOR_OCTAVE NAMES octave-cli octave REQUIRED)
  execute_process(COMMAND ${QUOR_MKOCTFILE} -p INCFLAGS
                  OUTPUT_VARIABLE octave_incflags OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${QUOR_MKOCTFILE} -p OCTLIBDIR
                  OUTPUT_VARIABLE octave_libdir OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${QUOR_MKOCTFILE} -p OCTAVE_LIBS
                  OUTPUT_VARIABLE octave_libs OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(octave_incflags UNIX_COMMAND "${octave_incflags}")
  separate_arguments(octave_libs UNIX_COMMAND "${octave_libs}")
  set(octave_includes "")
  foreach(flag IN LISTS octave_incflags)
    string(REGEX REPLACE "^-I" "" dir "${flag}")
    list(APPEND octave_includes "${dir}")
  endforeach()
  target_include_directories(quor_host SYSTEM INTERFACE ${octave_includes})
  target_compile_definitions(quor_host INTERFACE QUOR_HOST_OCTAVE)
  target_link_directories(quor_host INTERFACE ${octave_libdir})
  target_link_libraries(quor_host INTERFACE ${octave_libs})
  set(QUOR_MEX_SUFFIX ".mex")
elseif(QUOR_HOST STREQUAL "MATLAB")
  # Not exercised on the Debian machines this toolbox is tested on (MATLAB cannot run there).
  find_package(Matlab REQUIRED COMPONENTS MX_LIBRARY MAT_LIBRARY)
  target_include_directories(quor_host SYSTEM INTERFACE ${Matlab_INCLUDE_DIRS})
  # 32-bit sizes and indices throughout: the _700 entry points of the compatible array API.
  target_compile_definitions(quor_host INTERFACE MATLAB_MEX_FILE MX_COMPAT_32)
  set(QUOR_MEX_SUFFIX ".${Matlab_MEX_EXTENSION}")
else()
  message(FATAL_ERROR "QUOR_HOST must be Octave or MATLAB, not '${QUOR_HOST}'")
endif()

# quor_add_mex(<function> SOURCES ... LIBS ...): the plug-in of one MATLAB function, placed in the
# toolbox folder. It links the host layer and exactly the cores it names.
function(quor_add_mex name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(QUOR_HOST STREQUAL "MATLAB")
    set(sources ${ARG_SOURCES})
    if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND NOT WIN32)
      list(APPEND sources ${PROJECT_SOURCE_DIR}/mex/mexversion.cpp)
    endif()
    matlab_add_mex(NAME ${name} SRC ${sources} LINK_TO mexhost ${ARG_LIBS} ${Matlab_MAT_LIBRARY}
                   R2017b)
  else()
    add_library(${name} MODULE ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE mexhost ${ARG_LIBS})
  endif()
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX "${QUOR_MEX_SUFFIX}"
                        LIBRARY_OUTPUT_DIRECTORY ${QUOR_TOOLBOX_DIR}
                        RUNTIME_OUTPUT_DIRECTORY ${QUOR_TOOLBOX_DIR})
  quor_target_defaults(${name})
  set_property(GLOBAL APPEND PROPERTY QUOR_PLUGINS ${name})
endfunction()

# quor_add_private_mex(<name> SOURCES ... LIBS ...): a plug-in private to the M-code functions of the
# toolbox (an engine of theirs), placed in the toolbox folder's private/.
function(quor_add_private_mex name)
  quor_add_mex(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${QUOR_TOOLBOX_DIR}/private
                        RUNTIME_OUTPUT_DIRECTORY ${QUOR_TOOLBOX_DIR}/private)
endfunction()
