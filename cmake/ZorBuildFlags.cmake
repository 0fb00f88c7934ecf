# Flags of the builds that leave the machine: the package's and the release build.

# Source files are named relative to the source tree in what the compiler writes (__FILE__ in log
# calls, debug information): no binary holds the path of the tree it was built in.
option(ZOR_MAP_SOURCE_PATHS "Name source files relative to the source tree in the binaries (release and package builds)" OFF)
if(ZOR_MAP_SOURCE_PATHS)
    # -ffile-prefix-map also maps __FILE__ (-fmacro-prefix-map) and the debug information.
    add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.")
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${PROJECT_BINARY_DIR}" _zor_binary_inside)
    if(NOT _zor_binary_inside)
        add_compile_options("-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")
    endif()
endif()

# The Debian package's build takes what dpkg-buildflags gives a Debian package with all hardening
# on: stack protector, _FORTIFY_SOURCE, format checks, relro and bind-now (and PIE, which the
# compiler makes by default). Without -g: the package's binaries are stripped. The source paths
# are mapped above, so dpkg-buildflags' own mappings of its working folder are left out.
option(ZOR_DEBIAN_PACKAGE "Build for the Debian package: Debian's hardening flags, nothing that points into the source or build tree" OFF)
if(ZOR_DEBIAN_PACKAGE)
    find_program(ZOR_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
    set(_zor_buildflags_env DEB_BUILD_MAINT_OPTIONS=hardening=+all\ reproducible=-fixfilepath,-fixdebugpath
        DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g)
    foreach(_zor_flag CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
        execute_process(COMMAND ${CMAKE_COMMAND} -E env ${_zor_buildflags_env} ${ZOR_DPKG_BUILDFLAGS} --get ${_zor_flag}
                        OUTPUT_VARIABLE _zor_${_zor_flag} OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
    message(STATUS "Debian build flags: ${_zor_CPPFLAGS} ${_zor_CXXFLAGS} ${_zor_LDFLAGS}")
    string(APPEND CMAKE_C_FLAGS " ${_zor_CPPFLAGS} ${_zor_CFLAGS}")
    string(APPEND CMAKE_CXX_FLAGS " ${_zor_CPPFLAGS} ${_zor_CXXFLAGS}")
    foreach(_zor_kind EXE SHARED MODULE)
        string(APPEND CMAKE_${_zor_kind}_LINKER_FLAGS " ${_zor_LDFLAGS}")
    endforeach()
endif()
