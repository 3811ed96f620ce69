# The number of C++ source files of a library or test program that one
# compiler run compiles together: the compiler reads the Qt, standard and
# GoogleTest headers once for the batch instead of once per file, which is
# most of the work of a file. 1 compiles every file on its own.
set(VYR_BATCH_SIZE 8 CACHE STRING "C++ source files compiled together in one compiler run (1: each on its own)")

# vyr_batched_sources(<name> <out> <source>...)
# The sources to give a target <name> whose .cpp files compile in batches of
# VYR_BATCH_SIZE: generated files <name>_batch_<n>.cpp that include them in
# order, and the .cpp files themselves marked as not compiled (so that moc
# still reads those with a QObject and an editor finds them). Other sources
# pass through. Together in one compiler run, the file-local names of the
# files of a target must differ from each other.
function(vyr_batched_sources name out)
  set(cpp_sources "")
  set(other_sources "")
  foreach(source ${ARGN})
    if(source MATCHES "\\.cpp$")
      list(APPEND cpp_sources ${source})
    else()
      list(APPEND other_sources ${source})
    endif()
  endforeach()
  set(batches "")
  set(batch_text "")
  set(batch_count 0)
  set(batch_index 0)
  list(LENGTH cpp_sources remaining)
  foreach(source ${cpp_sources})
    # Included through the source root on the include path, never by
    # absolute path: the batch reads the same in every clone and the
    # compiler cache serves it there.
    get_filename_component(source ${source} ABSOLUTE)
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
    string(APPEND batch_text "#include \"${relative}\"\n")
    math(EXPR batch_count "${batch_count} + 1")
    math(EXPR remaining "${remaining} - 1")
    if(batch_count EQUAL VYR_BATCH_SIZE OR remaining EQUAL 0)
      set(batch ${CMAKE_CURRENT_BINARY_DIR}/${name}_batch_${batch_index}.cpp)
      file(CONFIGURE OUTPUT ${batch}
           CONTENT "// The source files of one compiler run (cmake/VyrHelpers.cmake).\n${batch_text}")
      list(APPEND batches ${batch})
      set(batch_text "")
      set(batch_count 0)
      math(EXPR batch_index "${batch_index} + 1")
    endif()
  endforeach()
  set_source_files_properties(${cpp_sources} PROPERTIES HEADER_FILE_ONLY ON)
  set(${out} ${batches} ${cpp_sources} ${other_sources} PARENT_SCOPE)
endfunction()

# A file-local class (in an unnamed namespace) that is the base of another
# class draws a compiler warning where the file is included, as a source file
# is in its batch, though no other file sees it: the batched targets leave
# that warning out.
set(VYR_BATCH_OPTIONS $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)

# vyr_add_library(<target> [WHOLE_ARCHIVE] [ALONE <file>...] [LIBS ...])
# One library per source folder: every .cpp below the folder belongs to it,
# except those in its main/ folder, which hold the mains of its programs, and
# those below a subfolder with its own CMakeLists.txt, a library of its own.
# Its .cpp files compile in batches (vyr_batched_sources) but those named
# ALONE (relative to the folder): files with settings of their own, such as
# a definition that changes with every configure.
# WHOLE_ARCHIVE is for folders with static registration objects (registries
# filled before main()): the archive is then built as <target>_archive and
# <target> links it whole into every program, so no row is dropped.
function(vyr_add_library target)
  cmake_parse_arguments(ARG "WHOLE_ARCHIVE" "" "ALONE;LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(excluded_prefixes "${CMAKE_CURRENT_SOURCE_DIR}/main/")
  file(GLOB_RECURSE sublibrary_lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list_file ${sublibrary_lists})
    get_filename_component(sublibrary_dir ${list_file} DIRECTORY)
    list(APPEND excluded_prefixes "${sublibrary_dir}/")
  endforeach()
  # Compared as prefixes, not patterns: the checkout's own path may contain "main".
  set(alone_sources "")
  foreach(source ${ARG_ALONE})
    list(APPEND alone_sources ${CMAKE_CURRENT_SOURCE_DIR}/${source})
  endforeach()
  set(library_sources "")
  foreach(source ${sources})
    set(excluded FALSE)
    if(source IN_LIST alone_sources)
      set(excluded TRUE)
    endif()
    foreach(prefix ${excluded_prefixes})
      string(LENGTH "${prefix}" prefix_length)
      string(SUBSTRING "${source}" 0 ${prefix_length} source_prefix)
      if(source_prefix STREQUAL prefix)
        set(excluded TRUE)
      endif()
    endforeach()
    if(NOT excluded)
      list(APPEND library_sources ${source})
    endif()
  endforeach()
  set(archive ${target})
  if(ARG_WHOLE_ARCHIVE)
    set(archive ${target}_archive)
  endif()
  vyr_batched_sources(${archive} library_sources ${library_sources})
  add_library(${archive} STATIC ${library_sources} ${alone_sources})
  target_compile_options(${archive} PRIVATE ${VYR_BATCH_OPTIONS})
  target_include_directories(${archive} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${archive} PUBLIC ${ARG_LIBS})
  if(ARG_WHOLE_ARCHIVE)
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${archive}>")
  endif()
endfunction()

# vyr_reached_test_files(<file> <out>)
# <file> and the test headers (below tests/) it reaches through quoted
# includes, looked up as the compiler does: beside the including file, then
# in tests/common and the source root.
function(vyr_reached_test_files file out)
  set(pending ${file})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    file(STRINGS ${current} include_lines REGEX "^#include \"[^\"]+\"")
    get_filename_component(current_dir ${current} DIRECTORY)
    foreach(line ${include_lines})
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" name "${line}")
      foreach(base ${current_dir} ${CMAKE_SOURCE_DIR}/tests/common ${CMAKE_SOURCE_DIR})
        if(EXISTS ${base}/${name})
          get_filename_component(path ${base}/${name} ABSOLUTE)
          string(FIND "${path}" "${CMAKE_SOURCE_DIR}/tests/" prefix_at)
          if(prefix_at EQUAL 0)
            list(APPEND pending ${path})
          endif()
          break()
        endif()
      endforeach()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# vyr_add_tests(<folder> LIBS ...)
# Every tests/<folder>/*_test.cpp is one CTest test, <folder>_<name>_test,
# with the label of its folder, run in a process of its own. The files of a
# folder are linked into one program, <folder>_tests, compiled in batches
# (vyr_batched_sources), and each test runs that program on its own file's
# tests (--vyr_test_file, tests/common/test_main.cpp). So the file-local
# names of a folder's test files must differ from each other.
# What changes the whole process stays out of other files' processes: a file
# with such a line (VYR_TEST_START_UP) is a program of its own,
# <folder>_<name>_test, and files that reach a test header with one share a
# program with the files reaching the same ones, <folder>_tests_with_<header>.
# GUI tests run on the offscreen platform. A test some of whose cases skipped
# exits with 77 and CTest lists it as skipped, not passed.
#
# VYR_TEST_START_UP: the file-scope lines of a test file or header that
# change the whole process: a global test environment, an object of a class
# whose objects register themselves in a registry, a flag set by running code
# before main() ("const bool <what> = ..."), a replacement of the global
# operator new or delete.
set(VYR_TEST_START_UP
    "AddGlobalTestEnvironment|^void \\*?operator (new|delete)|^(inline |static )*const bool [A-Za-z_]+ = |^(inline |static )*(const )?(VyrSignalIfType|VyrTriggerCondKind|LogFileFormat|CANdbFileFormat|PanelItemTypeInfo|PanelValueType|DataWindowTypeInfo|TransportProtocolType)( |$)")
# Tests that take a minute or more on a machine of two cores: a parallel run
# starts them first, so that none is left running alone at its end (CTest
# orders by cost once it has timed the tests, but a cold build has no times).
set(VYR_LONG_TESTS app_vyr_main_window_config_test interfaces_diag_daq_loss_test)
function(vyr_add_tests folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  # No test reaches the machine's system bus (logind's power calls): those
  # that want one start their own and point this variable at it.
  set(environment QT_QPA_PLATFORM=offscreen DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/vyr-test-system-bus
      ${VYR_SANITIZER_TEST_ENVIRONMENT})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  list(SORT test_sources)

  # Each file's program: its own, or the folder's program for its headers.
  set(programs "")
  set(own_programs "")
  foreach(src ${test_sources})
    get_filename_component(name ${src} NAME_WE)
    vyr_reached_test_files(${src} reached)
    # Which files a test reaches is read when the tree is configured: an
    # edit of one configures it again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${reached})
    file(STRINGS ${src} start_up REGEX "${VYR_TEST_START_UP}")
    if(start_up)
      set(program ${folder}_${name})
      list(APPEND own_programs ${program})
    else()
      set(program ${folder}_tests)
      list(REMOVE_AT reached 0)
      foreach(header ${reached})
        file(STRINGS ${header} header_start_up REGEX "${VYR_TEST_START_UP}")
        if(header_start_up)
          get_filename_component(stem ${header} NAME_WE)
          if(program STREQUAL "${folder}_tests")
            string(APPEND program "_with")
          endif()
          string(APPEND program "_${stem}")
        endif()
      endforeach()
    endif()
    set(program_of_${name} ${program})
    if(NOT program IN_LIST programs)
      list(APPEND programs ${program})
      set(sources_of_${program} "")
    endif()
    list(APPEND sources_of_${program} ${src})
  endforeach()

  foreach(program ${programs})
    set(sources ${sources_of_${program}})
    if(program IN_LIST own_programs)
      add_executable(${program} ${sources})
    else()
      vyr_batched_sources(${program} sources ${sources})
      add_executable(${program} ${sources})
    endif()
    set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${program} PRIVATE vyr_test_main ${ARG_LIBS})
    # The tests' own code is compiled with light optimisation: a third less
    # compile time for these large files, while the libraries they test keep
    # the build's full optimisation.
    target_compile_options(${program} PRIVATE -Og ${VYR_BATCH_OPTIONS})
  endforeach()
  set_property(GLOBAL PROPERTY vyr_test_programs_${folder} ${programs})
  # <folder>_test_programs builds what the folder's tests run, with what the
  # build ties to them (vyr_add_test_dependencies): CI's sanitizer build
  # makes only the test programs of the folders it runs.
  add_custom_target(${folder}_test_programs)
  add_dependencies(${folder}_test_programs ${programs})
  # The daemon is the bus of the tests of most folders, which start it from
  # bin/ by its path: every test program is built after it, so that building
  # one folder's tests never leaves them a stale or missing daemon.
  vyr_add_test_dependencies(${folder} vrbus)

  foreach(src ${test_sources})
    get_filename_component(name ${src} NAME_WE)
    get_filename_component(file_name ${src} NAME)
    set(test ${folder}_${name})
    set(program ${program_of_${name}})
    if(program STREQUAL test)
      add_test(NAME ${test} COMMAND ${program})
    else()
      add_test(NAME ${test} COMMAND ${program} --vyr_test_file=${file_name})
    endif()
    set_tests_properties(${test} PROPERTIES
      LABELS ${folder}
      ENVIRONMENT "${environment}"
      SKIP_RETURN_CODE 77
      TIMEOUT 300)
    if(test IN_LIST VYR_LONG_TESTS)
      set_tests_properties(${test} PROPERTIES COST 100)
    endif()
  endforeach()
endfunction()

# vyr_add_test_dependencies(<folder> <target>...)
# The test programs of <folder> are built after these targets: programs,
# libraries and plug-ins that its tests start or load.
function(vyr_add_test_dependencies folder)
  get_property(programs GLOBAL PROPERTY vyr_test_programs_${folder})
  # Builds of one folder's tests (and the mutation tool's) make only what is
  # tied here: a call before the folder's tests are added would tie nothing.
  if(NOT programs)
    message(FATAL_ERROR "vyr_add_test_dependencies(${folder} ...): the folder has no test programs yet")
  endif()
  foreach(program ${programs})
    add_dependencies(${program} ${ARGN})
  endforeach()
endfunction()

# vyr_add_benchmark(<name> <source> LIBS ...)
# Benchmarks that measure on real files find them in the test data folder
# (tests/common/test_paths.h).
function(vyr_add_benchmark name source)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${source})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_LIBS})
endfunction()

# vyr_automoc_where_needed(<directory>)
# AUTOMOC runs a dependency scan and a compiler call per target before the
# target compiles, even where there is nothing to moc; most test and
# benchmark programs have no QObject. It stays on only for targets of the
# directory tree whose sources (or the header beside a source, which AUTOMOC
# also reads) declare one or include a .moc file.
function(vyr_automoc_where_needed directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    set(needs_moc FALSE)
    foreach(source ${sources})
      get_filename_component(source ${source} ABSOLUTE BASE_DIR ${source_dir})
      get_filename_component(source_ext ${source} LAST_EXT)
      string(REGEX REPLACE "\\.[^.]*$" ".h" sibling_header ${source})
      set(candidates ${source})
      if(NOT source_ext STREQUAL ".h" AND EXISTS ${sibling_header})
        list(APPEND candidates ${sibling_header})
      endif()
      foreach(candidate ${candidates})
        if(EXISTS ${candidate})
          file(STRINGS ${candidate} moc_lines REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|#include \"[^\"]*\\.moc\"|#include \"moc_")
          if(moc_lines)
            set(needs_moc TRUE)
            break()
          endif()
        endif()
      endforeach()
      if(needs_moc)
        break()
      endif()
    endforeach()
    if(NOT needs_moc)
      set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    else()
      # AutoMoc keeps the header list of its last run until one of its inputs
      # changes, and a header that a pull adds to the library is not among
      # them: when the target's sources differ from those of the last
      # configure, its stamp goes, so that moc runs again in an existing build.
      get_target_property(binary_dir ${target} BINARY_DIR)
      set(source_list ${binary_dir}/${target}_sources.txt)
      set(previous_sources "")
      if(EXISTS ${source_list})
        file(READ ${source_list} previous_sources)
      endif()
      if(NOT previous_sources STREQUAL "${sources}")
        file(WRITE ${source_list} "${sources}")
        file(REMOVE ${binary_dir}/${target}_autogen/timestamp)
      endif()
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory ${subdirectories})
    vyr_automoc_where_needed(${subdirectory})
  endforeach()
endfunction()
