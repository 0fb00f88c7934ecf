# Install rules and the Debian package (cpack -G DEB): the two programs in bin/, our shared
# libraries in a private folder found through the programs' RUNPATH, the shipped texts, the
# desktop entry and icon of the configuration program, the systemd unit and the maintainer scripts.
# Build the package from a build without the test seams (the package preset).
include(GNUInstallDirs)

set(ZOR_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/zor)
set(ZOR_PACKAGE_DATADIR ${CMAKE_INSTALL_DATADIR}/zor/ferrow)
set(ZOR_PACKAGE_MAINTAINER "Zor developers <maintainers@users.noreply.c-seed-75bc44b8.example>"
    CACHE STRING "Maintainer field of the Debian package")

if(ZOR_TESTING)
    message(STATUS "ZOR_TESTING is ON: the programs carry test seams; package a build of the package preset")
endif()

# Our libraries find each other beside themselves, the programs in the private folder; nothing
# points into the build tree.
set(_zor_libraries Sonvra Bastrel Zor.Core)
set(_zor_programs Zor.Ferrow Zor.FerrowConfiguration)
file(RELATIVE_PATH _bin_to_lib /${CMAKE_INSTALL_BINDIR} /${ZOR_PRIVATE_LIBDIR})
set_target_properties(${_zor_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(${_zor_programs} PROPERTIES INSTALL_RPATH "$ORIGIN/${_bin_to_lib}")

install(TARGETS ${_zor_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ${_zor_libraries} LIBRARY DESTINATION ${ZOR_PRIVATE_LIBDIR} NAMELINK_SKIP)
install(FILES ${PROJECT_SOURCE_DIR}/Clients/Shared/data/Languages.xml ${PROJECT_SOURCE_DIR}/Clients/Shared/data/Global.xml
        DESTINATION ${ZOR_PACKAGE_DATADIR})

set(_packaging ${PROJECT_SOURCE_DIR}/packaging)
install(FILES ${_packaging}/zor-ferrow-configuration.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_packaging}/icons/zor-ferrow-configuration.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(_size 48 256)
    install(FILES ${_packaging}/icons/zor-ferrow-configuration-${_size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps
            RENAME zor-ferrow-configuration.png)
endforeach()

# The unit, as `Zor.Ferrow -install zor` writes it for the installed program (the same template
# as the program's, packaging/service.unit.in; a line whose value is empty is left out).
function(zor_configure_unit OUTPUT)
    file(READ ${_packaging}/service.unit.in _text)
    string(REGEX MATCHALL "@ZOR_UNIT_[A-Z_]+@" _names "${_text}")
    list(REMOVE_DUPLICATES _names)
    foreach(_name IN LISTS _names)
        string(REPLACE "@" "" _var ${_name})
        if("${${_var}}" STREQUAL "")
            string(REGEX REPLACE "[^\n]*${_name}[^\n]*\n" "" _text "${_text}")
        endif()
    endforeach()
    string(CONFIGURE "${_text}" _text @ONLY)
    file(WRITE ${OUTPUT} "${_text}")
endfunction()
set(_ferrow_program ${CMAKE_INSTALL_FULL_BINDIR}/Zor.Ferrow)
if(NOT _ferrow_program MATCHES "^/[A-Za-z0-9_./+-]+$")
    message(FATAL_ERROR "The unit's ExecStart cannot hold ${_ferrow_program}")
endif()
set(ZOR_UNIT_DESCRIPTION "Zor Ferrow")
set(ZOR_UNIT_REQUIRES "")
set(ZOR_UNIT_EXEC_START "${_ferrow_program} -service")
set(ZOR_UNIT_RESTART on-failure)
set(ZOR_UNIT_RESTART_SEC 60)
set(ZOR_UNIT_USER zor)
set(ZOR_UNIT_GROUP zor)
set(ZOR_UNIT_STATE_DIRECTORY zor/ferrow)
set(ZOR_UNIT_RUNTIME_DIRECTORY zor/ferrow)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_packaging}/service.unit.in)
zor_configure_unit(${PROJECT_BINARY_DIR}/packaging/Zor-Ferrow.service)
install(FILES ${PROJECT_BINARY_DIR}/packaging/Zor-Ferrow.service DESTINATION /lib/systemd/system)

# Debian's documentation files: the copyright and a changelog (gzip -9n, as Debian ships them).
set(CPACK_PACKAGE_NAME zor-ferrow)
set(_docdir ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
install(FILES ${_packaging}/debian/copyright DESTINATION ${_docdir})
configure_file(${_packaging}/debian/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
execute_process(COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/packaging/changelog
                OUTPUT_FILE ${PROJECT_BINARY_DIR}/packaging/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${_docdir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${ZOR_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "export service for recorded conversations, with its configuration program")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Zor.Ferrow exports recorded conversations (media and metadata) from a recording
system to folders, network shares and cloud storage on schedules, as a systemd
service running as the system account zor. Zor.FerrowConfiguration is the Qt
program that sets up its jobs and shows its log; its users join group zor.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZOR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/Sonvra ${CMAKE_BINARY_DIR}/Bastrel
    ${CMAKE_BINARY_DIR}/Framework/Core)
# The maintainer scripts make the account with adduser; the Qt programs load the SQLite driver
# at run time, which shlibdeps cannot see.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, libqt6sql6-sqlite")
# Exports to Windows shares load libsmbclient when a job uses one; the configuration program
# shows Qt's own texts (standard buttons, file dialogs) in its language with Qt's translations.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsmbclient, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${_packaging}/debian/postinst ${_packaging}/debian/prerm
    ${_packaging}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# A cold package build compiles every source once: headers that most sources of a target include
# are parsed once per target (ZOR_PRECOMPILE_HEADERS, package preset). scripts/package.sh sets the
# ccache sloppiness that lets a warm cache serve these compiles.
option(ZOR_PRECOMPILE_HEADERS "Precompile the headers most sources include (package builds)" OFF)
if(ZOR_PRECOMPILE_HEADERS)
    set(_std_headers <algorithm> <atomic> <cstdint> <cstring> <functional> <map> <memory> <mutex>
        <string> <vector>)
    set(_qt_core_headers <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QList> <QMap> <QObject>
        <QString> <QStringList> <QThread> <QVariant>)
    target_precompile_headers(Sonvra PRIVATE ${_std_headers})
    target_precompile_headers(Bastrel PRIVATE ${_std_headers})
    foreach(_target Zor.Core Zor.Shared Zor.Ferrow.Lib Zor.FerrowConfiguration.LogFile)
        target_precompile_headers(${_target} PRIVATE ${_std_headers} ${_qt_core_headers})
    endforeach()
    target_precompile_headers(Zor.FerrowConfiguration.Lib PRIVATE ${_std_headers} ${_qt_core_headers}
        <QCheckBox> <QComboBox> <QGridLayout> <QHBoxLayout> <QLabel> <QLineEdit> <QPushButton> <QSpinBox>
        <QVBoxLayout> <QWidget>)
endif()
