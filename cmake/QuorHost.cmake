# The host the plug-ins are built for. GNU Octave is the host these machines run and test; the MATLAB
# path builds the same gateway sources with MATLAB's 32-bit-compatible array API (or, with
# QUOR_MATLAB_API=64, its 64-bit one); None builds the cores and their unit tests alone, with no host
# at all, as cross builds for other platforms do.
set(QUOR_HOST "Octave" CACHE STRING "Host the plug-ins are built for: Octave, MATLAB or None")
set_property(CACHE QUOR_HOST PROPERTY STRINGS Octave MATLAB None)
# The MATLAB configuration against the project's own stand-in of the MEX API (tests/matlab), for
# building and running it where MATLAB is not installed.
option(QUOR_MATLAB_STANDIN "With QUOR_HOST=MATLAB: build against the stand-in of the MEX API in tests/matlab" OFF)
set(QUOR_MATLAB_API "32" CACHE STRING "With QUOR_HOST=MATLAB: the array API, 32 (compatible, the _700 entry points) or 64")
set_property(CACHE QUOR_MATLAB_API PROPERTY STRINGS 32 64)

# Where the ready toolbox lands: the plug-ins and the M-files beside them.
set(QUOR_TOOLBOX_DIR ${PROJECT_BINARY_DIR}/toolbox)

add_library(quor_host INTERFACE)

# `mkoctfile -p VAR` split into its arguments as the host platform's shell would.
function(quor_mkoctfile_flags variable result)
  execute_process(COMMAND ${QUOR_MKOCTFILE} -p ${variable}
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(flags NATIVE_COMMAND "${flags}")
  set(${result} ${flags} PARENT_SCOPE)
endfunction()

if(QUOR_HOST STREQUAL "Octave")
  find_program(QUOR_MKOCTFILE NAMES mkoctfile REQUIRED)
  find_program(QUOR_OCTAVE NAMES octave-cli octave REQUIRED)
  quor_mkoctfile_flags(INCFLAGS octave_incflags)
  quor_mkoctfile_flags(OCTLIBDIR octave_libdir)
  quor_mkoctfile_flags(OCTAVE_LIBS octave_libs)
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
  if(QUOR_MATLAB_API STREQUAL "32")
    # 32-bit sizes and indices throughout: the _700 entry points of the compatible array API.
    target_compile_definitions(quor_host INTERFACE MATLAB_MEX_FILE MX_COMPAT_32)
  elseif(QUOR_MATLAB_API STREQUAL "64")
    target_compile_definitions(quor_host INTERFACE MATLAB_MEX_FILE)
  else()
    message(FATAL_ERROR "QUOR_MATLAB_API must be 32 or 64, not '${QUOR_MATLAB_API}'")
  endif()
  if(QUOR_MATLAB_STANDIN)
    target_link_libraries(quor_host INTERFACE quor_mex_standin)  # defined in tests/matlab
    # MATLAB's own file name extensions, by platform and word size.
    if(WIN32)
      set(quor_mexext mexw32 mexw64)
    elseif(APPLE)
      set(quor_mexext mexmaci mexmaci64)
    else()
      set(quor_mexext mexglx mexa64)
    endif()
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      list(GET quor_mexext 1 quor_mexext)
    else()
      list(GET quor_mexext 0 quor_mexext)
    endif()
    set(QUOR_MEX_SUFFIX ".${quor_mexext}")
  else()
    # Not exercised on the Debian machines this toolbox is tested on (MATLAB cannot run there).
    find_package(Matlab REQUIRED COMPONENTS MX_LIBRARY MAT_LIBRARY)
    target_include_directories(quor_host SYSTEM INTERFACE ${Matlab_INCLUDE_DIRS})
    set(QUOR_MEX_SUFFIX ".${Matlab_MEX_EXTENSION}")
  endif()
elseif(NOT QUOR_HOST STREQUAL "None")
  message(FATAL_ERROR "QUOR_HOST must be Octave, MATLAB or None, not '${QUOR_HOST}'")
endif()

# quor_add_mex(<function> SOURCES ... LIBS ...): the plug-in of one MATLAB function, placed in the
# toolbox folder. It links the host layer and exactly the cores it names.
function(quor_add_mex name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(sources ${ARG_SOURCES})
  if(QUOR_HOST STREQUAL "MATLAB" AND CMAKE_SIZEOF_VOID_P EQUAL 4 AND NOT WIN32)
    list(APPEND sources ${PROJECT_SOURCE_DIR}/mex/mexversion.cpp)
  endif()
  if(QUOR_HOST STREQUAL "MATLAB" AND NOT QUOR_MATLAB_STANDIN)
    matlab_add_mex(NAME ${name} SRC ${sources} LINK_TO mexhost ${ARG_LIBS} ${Matlab_MAT_LIBRARY}
                   R2017b)
  else()
    add_library(${name} MODULE ${sources})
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
