# Shared build helpers for the libraries and programs.

# zor_add_library(NAME [LINKS ...])
# A shared library from include/, src/ and platform/ of the current folder.
function(zor_add_library NAME)
    cmake_parse_arguments(ARG "" "" "LINKS;PRIVATE_LINKS" ${ARGN})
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
    set_target_properties(${NAME} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
endfunction()

# zor_add_test_dirs(LIBRARY [LINKS ...])
# Every sub-folder of tests/ that holds .cpp files (except data/ and fuzz/) becomes one
# GoogleTest executable named <LIBRARY>_<folder>_tests, labelled with the library and the
# folder name, so `ctest -L <folder>` runs one feature and `ctest -L <LIBRARY>` all of it.
function(zor_add_test_dirs LIBRARY)
    if(NOT ZOR_TESTING)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
    file(GLOB _dirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/tests/*)
    foreach(_dir IN LISTS _dirs)
        if(NOT IS_DIRECTORY ${_dir})
            continue()
        endif()
        get_filename_component(_label ${_dir} NAME)
        if(_label STREQUAL "data" OR _label STREQUAL "fuzz" OR _label STREQUAL "common")
            continue()
        endif()
        file(GLOB _srcs CONFIGURE_DEPENDS ${_dir}/*.cpp)
        if(NOT _srcs)
            continue()
        endif()
        file(GLOB _common CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/common/*.cpp)
        set(_exe ${LIBRARY}_${_label}_tests)
        add_executable(${_exe} ${_srcs} ${_common})
        target_include_directories(${_exe} PRIVATE
            ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/platform
            ${CMAKE_CURRENT_SOURCE_DIR}/tests/common ${_dir})
        target_link_libraries(${_exe} PRIVATE ${LIBRARY} ${ARG_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
        target_compile_definitions(${_exe} PRIVATE
            ZOR_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
            ZOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
            ZOR_BINARY_DIR="${PROJECT_BINARY_DIR}")
        gtest_discover_tests(${_exe}
            DISCOVERY_TIMEOUT 60
            PROPERTIES LABELS "${LIBRARY};${_label}" TIMEOUT 300)
    endforeach()
endfunction()
