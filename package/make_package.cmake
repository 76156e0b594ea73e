# cmake -DLISTS=... -DSOURCE_DIR=... -DPACKAGE_DIR=... -DSTAGE=... -DNAME=... -DVERSION=...
#       -DTARBALL=... -P make_package.cmake
# Makes the Octave package TARBALL from the lists of the build (LISTS, written by
# package/CMakeLists.txt):
#   DESCRIPTION, COPYING (the licence), INDEX (the functions under the headings of Contents.m)
#   inst/quor_selftest.m, inst/examples/ (examples/), inst/tests/ (the Octave suites, tests/octave/,
#   with the list of the plug-ins, mex/plugins.txt, which the help suite reads)
#   src/Makefile, the sources of every target the plug-ins link, with the headers of their folders,
#   and src/toolbox/: the M-files at their places in the toolbox folder.
# pkg install runs make in src/, which puts the plug-ins and those M-files into the package's
# architecture folder: a plug-in's help M-file must sit beside it for help to find it.
cmake_minimum_required(VERSION 3.18)  # the policies of the build (IN_LIST, ...)
include(${LISTS})
set(root ${STAGE}/${NAME})
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${root}/inst ${root}/src)

# make cannot name files with spaces.
function(check_name path)
  if(path MATCHES "[ \t]")
    message(FATAL_ERROR "The Octave package cannot hold '${path}': its Makefile cannot name a file with spaces")
  endif()
endfunction()

function(relative_to_sources file result)
  file(RELATIVE_PATH relative ${SOURCE_DIR} ${file})
  if(relative MATCHES "^\\.\\./")
    message(FATAL_ERROR "${file} is outside the sources: the Octave package cannot ship it")
  endif()
  check_name(${relative})
  set(${result} ${relative} PARENT_SCOPE)
endfunction()

# --- COPYING ---------------------------------------------------------------------------------------
configure_file(${SOURCE_DIR}/LICENSE ${root}/COPYING COPYONLY)

# --- src/toolbox: the M-files, at their places in the toolbox folder --------------------------------
set(mfile_places "")
foreach(pair IN LISTS mfiles)
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 place)
  check_name(${place})
  if(NOT IS_ABSOLUTE ${source})
    set(source ${SOURCE_DIR}/toolbox/${source})  # else made by the build (toolbox/CMakeLists.txt)
  endif()
  configure_file(${source} ${root}/src/toolbox/${place} COPYONLY)
  list(APPEND mfile_places ${place})
  if(place STREQUAL "Contents.m")
    set(contents ${source})
  endif()
endforeach()

# --- INDEX: the functions of the package under the headings of Contents.m ----------------------------
# The functions: the plug-ins (but a class builder, which its class stands for), the M-files of the
# toolbox folder itself, and the classes.
set(functions "")
foreach(plugin IN LISTS plugins)
  if(plugin_${plugin}_place STREQUAL "")
    list(APPEND functions ${plugin})
  endif()
endforeach()
foreach(place IN LISTS mfile_places)
  if(place MATCHES "^([A-Za-z][A-Za-z0-9_]*)\\.m$" AND NOT place STREQUAL "Contents.m")
    list(APPEND functions ${CMAKE_MATCH_1})
  elseif(place MATCHES "^@([A-Za-z][A-Za-z0-9_]*)/")
    list(APPEND functions ${CMAKE_MATCH_1})
  endif()
endforeach()
list(REMOVE_DUPLICATES functions)

if(NOT DEFINED contents)
  message(FATAL_ERROR "toolbox/ has no Contents.m: the package's INDEX comes from it")
endif()
file(STRINGS ${contents} lines)
list(POP_FRONT lines title)
string(REGEX REPLACE "^% *([^:.]*).*" "\\1" title "${title}")
set(index "${NAME} >> ${title}\n")
set(listed "")
set(version_seen FALSE)
set(heading "")
foreach(line IN LISTS lines)
  if(line MATCHES "^% Version (.*)$")
    if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
      message(FATAL_ERROR "Contents.m names version ${CMAKE_MATCH_1}, the build ${VERSION}")
    endif()
    set(version_seen TRUE)
  elseif(line MATCHES "^%   ([A-Za-z][A-Za-z0-9_]*) +- ")
    set(function ${CMAKE_MATCH_1})
    if(NOT function IN_LIST functions)
      message(FATAL_ERROR "Contents.m lists ${function}, which the toolbox does not have")
    endif()
    # A heading goes in with the first function under it.
    string(APPEND index "${heading} ${function}\n")
    if(NOT heading STREQUAL "")
      string(STRIP "${heading}" heading)
      list(APPEND summary "${heading}: ${function}")
    else()
      list(POP_BACK summary last)
      list(APPEND summary "${last}, ${function}")
    endif()
    set(heading "")
    list(APPEND listed ${function})
  elseif(line MATCHES "^% ([^ ].*)$")
    set(heading "${CMAKE_MATCH_1}\n")
  endif()
endforeach()
if(NOT version_seen)
  message(FATAL_ERROR "Contents.m has no line \"% Version ${VERSION}\"")
endif()
set(unlisted ${functions})
list(REMOVE_ITEM unlisted ${listed})
if(unlisted)
  message(WARNING "Contents.m does not list ${unlisted}: the package's INDEX names them under \"Other functions\"")
  string(APPEND index "Other functions\n")
  foreach(function IN LISTS unlisted)
    string(APPEND index " ${function}\n")
  endforeach()
endif()
string(APPEND index "Checking the installation\n quor_selftest\n")
file(WRITE ${root}/INDEX "${index}")

# --- DESCRIPTION: its functions, too, from Contents.m -------------------------------------------------
# FUNCTIONS is every heading of Contents.m with its functions; the description is then wrapped again
# into lines of at most 80 characters, each continued line starting with a space.
string(TIMESTAMP DATE "%Y-%m-%d" UTC)  # SOURCE_DATE_EPOCH, when set, fixes it
list(JOIN summary "; " FUNCTIONS)
file(READ ${PACKAGE_DIR}/DESCRIPTION.in description)
string(CONFIGURE "${description}" description @ONLY)
string(REGEX MATCH "\nDescription:([^\n]*(\n [^\n]*)*)" field "${description}")
string(REPLACE ";" "<semicolon>" words "${CMAKE_MATCH_1}")  # a word's, not the list's
string(REGEX REPLACE "[ \n]+" ";" words "${words}")
set(wrapped "Description:")
set(width 12)
foreach(word IN LISTS words)
  if(word STREQUAL "")
    continue()
  endif()
  string(REPLACE "<semicolon>" ";" word "${word}")
  string(LENGTH " ${word}" length)
  math(EXPR end "${width} + ${length}")
  if(end GREATER 80 AND width GREATER 1)
    string(APPEND wrapped "\n")
    set(width 0)
    math(EXPR end "${length}")
  endif()
  string(APPEND wrapped " ${word}")
  set(width ${end})
endforeach()
string(REPLACE "${field}" "\n${wrapped}" description "${description}")
file(WRITE ${root}/DESCRIPTION "${description}")

# --- inst: the check, the examples, the suites ---------------------------------------------------
configure_file(${PACKAGE_DIR}/quor_selftest.m ${root}/inst/quor_selftest.m COPYONLY)
foreach(folder examples tests/octave)
  get_filename_component(name ${folder} NAME)
  if(name STREQUAL "octave")
    set(name tests)
  endif()
  file(GLOB files ${SOURCE_DIR}/${folder}/*.m)
  file(COPY ${files} DESTINATION ${root}/inst/${name})
endforeach()
# The test of libdeflate that the Makefile shares with the other builds.
configure_file(${SOURCE_DIR}/cmake/libdeflate_probe.cpp ${root}/src/cmake/libdeflate_probe.cpp COPYONLY)
# The help suite checks the installed plug-ins against the list the builds read.
configure_file(${SOURCE_DIR}/mex/plugins.txt ${root}/inst/tests/plugins.txt COPYONLY)

# --- src: the sources and the Makefile ---------------------------------------------------------------
set(header_dirs "")
set(headers "")
set(rules "")
foreach(target IN LISTS targets)
  # The compile command of the target: its definitions (but libdeflate's, which the Makefile decides
  # on), its include folders within the sources (the host's come from mkoctfile), its options.
  set(flags "")
  foreach(definition IN LISTS target_${target}_definitions)
    if(NOT definition MATCHES "^QUOR_HAVE_LIBDEFLATE")
      string(APPEND flags " -D${definition}")
    endif()
  endforeach()
  set(dirs ${target_${target}_source_dir})
  foreach(dir IN LISTS target_${target}_includes)
    file(RELATIVE_PATH relative ${SOURCE_DIR} ${dir})
    if(NOT relative MATCHES "^\\.\\./" AND NOT IS_ABSOLUTE "${relative}")
      string(APPEND flags " -I${relative}")
      list(APPEND dirs ${dir})
    endif()
  endforeach()
  if(target_${target}_io)
    string(APPEND flags " $(IO_CPPFLAGS)")
  endif()
  list(APPEND header_dirs ${dirs})
  string(REPLACE ";" " " options "${target_${target}_options}")

  set(objects "")
  foreach(source IN LISTS target_${target}_sources)
    relative_to_sources(${source} relative)
    configure_file(${source} ${root}/src/${relative} COPYONLY)
    if(NOT source MATCHES "\\.(cpp|cc|cxx|c)$")
      continue()  # a header among the sources: shipped, not compiled
    endif()
    string(REGEX REPLACE "\\.[^./]*$" ".o" object "obj/${target}/${relative}")
    list(APPEND objects ${object})
    string(APPEND rules
           "${object}: ${relative} $(HEADERS)\n"
           "\t@mkdir -p $(@D)\n"
           "\tCXXFLAGS='$(QUOR_CXXFLAGS) ${options}' $(MKOCTFILE) -c${flags} $< -o $@\n\n")
  endforeach()
  set(objects_${target} ${objects})
endforeach()

foreach(target IN LISTS targets)
  if(NOT target IN_LIST plugins)
    string(REPLACE ";" " " objects "${objects_${target}}")
    string(APPEND rules
           "obj/lib${target}.a: ${objects}\n"
           "\trm -f $@\n"
           "\t$(AR) rcs $@ $^\n\n")
  endif()
endforeach()

set(plugin_files "")
foreach(plugin IN LISTS plugins)
  if(plugin_${plugin}_place STREQUAL "")
    set(file "$(DEST)/${plugin}.mex")
  else()
    set(file "$(DEST)/${plugin_${plugin}_place}/${plugin}.mex")
  endif()
  list(APPEND plugin_files ${file})
  set(inputs ${objects_${plugin}})
  foreach(lib IN LISTS plugin_${plugin}_libs)
    list(APPEND inputs obj/lib${lib}.a)
  endforeach()
  string(REPLACE ";" " " inputs "${inputs}")
  set(libs ${plugin_${plugin}_system_libs})
  if(plugin_${plugin}_io)
    list(APPEND libs "$(DEFLATE_LIBS)")
  endif()
  string(REPLACE ";" " " libs "${libs}")
  string(APPEND rules
         "${file}: ${inputs}\n"
         "\t@mkdir -p $(@D)\n"
         "\tCXXFLAGS='$(QUOR_CXXFLAGS)' $(MKOCTFILE) --mex -o $@ $^ ${libs}\n\n")
endforeach()

set(mfile_targets "")
foreach(place IN LISTS mfile_places)
  list(APPEND mfile_targets "$(DEST)/${place}")
  string(APPEND rules
         "$(DEST)/${place}: toolbox/${place}\n"
         "\t@mkdir -p $(@D)\n"
         "\tcp $< $@\n\n")
endforeach()

# The headers of every folder the compilations read from, wholesale: a header added there needs no
# list.
list(REMOVE_DUPLICATES header_dirs)
foreach(dir IN LISTS header_dirs)
  file(GLOB dir_headers ${dir}/*.h ${dir}/*.hpp)
  foreach(header IN LISTS dir_headers)
    relative_to_sources(${header} relative)
    configure_file(${header} ${root}/src/${relative} COPYONLY)
    list(APPEND headers ${relative})
  endforeach()
endforeach()
list(SORT headers)

string(REPLACE ";" " \\\n    " plugin_files "${plugin_files}")
string(REPLACE ";" " \\\n    " mfile_targets "${mfile_targets}")
string(REPLACE ";" " \\\n    " headers "${headers}")
configure_file(${PACKAGE_DIR}/Makefile.in ${root}/src/Makefile @ONLY)

execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf ${TARBALL} ${NAME}
                WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "could not write ${TARBALL}")
endif()
list(LENGTH plugins count)
message(STATUS "${TARBALL}: ${count} plug-ins, their sources and the toolbox's M-files")
