# Shared build helpers for the libraries and programs.

# Batches of a library's sources compile as one where it allows it and ZOR_UNITY_LIBS is on
# (the sanitizer, fuzz and package builds): the headers they share are then parsed once a batch.
# ZOR_UNITY_BATCH_SIZE sources make a batch; 0 puts all of a library's in one. With ZOR_UNITY_CHECK
# a file-scope helper that another source's helper of the same name took the place of (its calls
# went there) is left unused, and that fails the compile.
function(zor_unity_library NAME UNITY)
    if(UNITY AND ZOR_UNITY_LIBS)
        set_target_properties(${NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZOR_UNITY_BATCH_SIZE})
        set_property(GLOBAL APPEND PROPERTY ZOR_UNITY_LIBRARIES ${NAME})
        if(ZOR_UNITY_CHECK)
            # The objects are the check: Qt's generated code is not needed, nor (through it) the
            # libraries the target links.
            target_compile_options(${NAME} PRIVATE -Werror=unused-function)
            set_target_properties(${NAME} PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
        endif()
    endif()
endfunction()

# zor_add_library(NAME [UNITY] [LINKS ...])
# A shared library from include/, src/ and platform/ of the current folder. UNITY: its sources
# may compile in batches (with ZOR_UNITY_LIBS), as their names at file scope do not clash.
function(zor_add_library NAME)
    cmake_parse_arguments(ARG "UNITY" "" "LINKS;PRIVATE_LINKS" ${ARGN})
    file(GLOB_RECURSE _sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c
        ${CMAKE_CURRENT_SOURCE_DIR}/platform/*.cpp)
    file(GLOB_RECURSE _headers CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/include/*.h
        ${CMAKE_CURRENT_SOURCE_DIR}/src/*.h
        ${CMAKE_CURRENT_SOURCE_DIR}/platform/*.h)
    add_library(${NAME} SHARED ${_sources} ${_headers})
    target_include_directories(${NAME}
        PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
        PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/platform)
    target_link_libraries(${NAME} PUBLIC ${ARG_LINKS} Threads::Threads PRIVATE ${ARG_PRIVATE_LINKS})
    zor_unity_library(${NAME} ${ARG_UNITY})
    # Nothing interposes the libraries' own exported functions: let them call (and inline)
    # each other directly instead of through the PLT.
    target_compile_options(${NAME} PRIVATE -fno-semantic-interposition)
    set_target_properties(${NAME} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
endfunction()

# zor_add_test_dirs(LIBRARY [LINKS ...])
# Every sub-folder of tests/ that holds .cpp files (except data/, fuzz/, common/ and demo/,
# a program the tests start) becomes one
# GoogleTest executable named <LIBRARY>_<folder>_tests, labelled with the library and the
# folder name, so `ctest -L <folder>` runs one feature and `ctest -L <LIBRARY>` all of it.
# A folder named "<label>.<part>" also carries <label>, so one feature may span folders.
# Test suites named "<Name>ChildMode" are modes a test runs in a child process of its own
# (--gtest_filter=...): CTest does not list them. The target tests-<label> builds a label's programs.
# tests/common/*.cpp are compiled once for all of the library's programs (<LIBRARY>_test_common).
function(zor_add_test_dirs LIBRARY)
    if(NOT ZOR_TESTING)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
    file(GLOB _common CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/common/*.cpp)
    file(GLOB _dirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/tests/*)
    foreach(_dir IN LISTS _dirs)
        if(NOT IS_DIRECTORY ${_dir})
            continue()
        endif()
        get_filename_component(_label ${_dir} NAME)
        if(_label STREQUAL "data" OR _label STREQUAL "fuzz" OR _label STREQUAL "common" OR _label STREQUAL "demo")
            continue()
        endif()
        file(GLOB _srcs CONFIGURE_DEPENDS ${_dir}/*.cpp)
        if(NOT _srcs)
            continue()
        endif()
        string(REPLACE "." "_" _exe_part ${_label})
        set(_exe ${LIBRARY}_${_exe_part}_tests)
        set(_labels ${LIBRARY} ${_label})
        string(FIND ${_label} "." _dot)
        if(_dot GREATER 0)
            string(SUBSTRING ${_label} 0 ${_dot} _main_label)
            list(APPEND _labels ${_main_label})
        endif()
        set(ZOR_TD_EXE ${_exe})
        set(ZOR_TD_FAMILY ${LIBRARY})
        set(ZOR_TD_SOURCES ${_srcs})
        set(ZOR_TD_COMMON ${_common})
        set(ZOR_TD_INCLUDES ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/platform
            ${CMAKE_CURRENT_SOURCE_DIR}/tests/common)
        set(ZOR_TD_DIR ${_dir})
        set(ZOR_TD_LINKS ${LIBRARY} ${ARG_LINKS})
        set(ZOR_TD_DATA ${CMAKE_CURRENT_SOURCE_DIR}/tests/data)
        set(ZOR_TD_LABELS ${_labels})
        add_subdirectory(${PROJECT_SOURCE_DIR}/cmake/testdir ${CMAKE_CURRENT_BINARY_DIR}/tests/${_label})
    endforeach()
endfunction()

# zor_add_static_library(NAME [UNITY] [LINKS ...] [PRIVATE_LINKS ...])
# A static library from include/, src/ and platform/ of the current folder (the code of a
# program, so that its tests link the same objects as the program).
function(zor_add_static_library NAME)
    cmake_parse_arguments(ARG "UNITY" "" "LINKS;PRIVATE_LINKS" ${ARGN})
    file(GLOB_RECURSE _sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c
        ${CMAKE_CURRENT_SOURCE_DIR}/platform/*.cpp)
    file(GLOB_RECURSE _headers CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/include/*.h
        ${CMAKE_CURRENT_SOURCE_DIR}/src/*.h
        ${CMAKE_CURRENT_SOURCE_DIR}/platform/*.h)
    add_library(${NAME} STATIC ${_sources} ${_headers})
    target_include_directories(${NAME}
        PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
        PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/platform)
    target_link_libraries(${NAME} PUBLIC ${ARG_LINKS} Threads::Threads PRIVATE ${ARG_PRIVATE_LINKS})
    zor_unity_library(${NAME} ${ARG_UNITY})
endfunction()
