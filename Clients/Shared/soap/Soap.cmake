# SOAP bindings of the recording system's web service, shared by both programs: soapcpp2 makes
# the client serializers, the WSDL and the schema from ZorWebService.gsoap.h at build time; the
# message-logging plug-in is compiled from gSOAP's own source as C++ (its struct soap must match
# the C++ runtime's); the transport helpers (TLS, header lines, redacting message logs) sit beside.
# Included by Clients/Shared/CMakeLists.txt after the Zor.Shared target exists.

find_package(PkgConfig REQUIRED)
pkg_check_modules(GSOAPSSLPP REQUIRED IMPORTED_TARGET gsoapssl++)
find_package(OpenSSL 3 REQUIRED)
find_program(ZOR_SOAPCPP2 soapcpp2 REQUIRED)

set(_soap_dir ${CMAKE_CURRENT_LIST_DIR})
set(ZOR_SOAP_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/soap)
set(ZOR_SOAP_WSDL ${ZOR_SOAP_GENERATED_DIR}/ZorWebService.wsdl CACHE INTERNAL "WSDL made by soapcpp2")

# gSOAP's plug-in sources; the Debian package installs them under /usr/share/gsoap.
find_path(ZOR_GSOAP_SHARE_DIR plugin/logging.c
          PATHS /usr/share/gsoap /usr/local/share/gsoap NO_DEFAULT_PATH REQUIRED)

set(_soap_generated
    ${ZOR_SOAP_GENERATED_DIR}/zorSoapC.cpp
    ${ZOR_SOAP_GENERATED_DIR}/zorSoapClient.cpp
    ${ZOR_SOAP_GENERATED_DIR}/zorSoapH.h
    ${ZOR_SOAP_GENERATED_DIR}/zorSoapStub.h
    ${ZOR_SOAP_GENERATED_DIR}/ZorWebService.nsmap
    ${ZOR_SOAP_GENERATED_DIR}/ZorWebService.wsdl
    ${ZOR_SOAP_GENERATED_DIR}/zor.xsd)
add_custom_command(
    OUTPUT ${_soap_generated}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZOR_SOAP_GENERATED_DIR}
    # -C client side, -L no sample libraries, -x no sample messages, -p file name prefix
    COMMAND ${ZOR_SOAPCPP2} -C -L -x -c++11 -p zorSoap -d ${ZOR_SOAP_GENERATED_DIR}
            -I${ZOR_GSOAP_SHARE_DIR}/import ${_soap_dir}/ZorWebService.gsoap.h
    DEPENDS ${_soap_dir}/ZorWebService.gsoap.h
    COMMENT "soapcpp2: web-service bindings"
    VERBATIM)

configure_file(${ZOR_GSOAP_SHARE_DIR}/plugin/logging.c ${ZOR_SOAP_GENERATED_DIR}/soapLoggingPlugin.cpp COPYONLY)

file(GLOB _soap_sources CONFIGURE_DEPENDS ${_soap_dir}/src/*.cpp)
file(GLOB _soap_headers CONFIGURE_DEPENDS ${_soap_dir}/include/Zor/Vyr/Soap/*.h)
set(_soap_third_party
    ${ZOR_SOAP_GENERATED_DIR}/zorSoapC.cpp
    ${ZOR_SOAP_GENERATED_DIR}/zorSoapClient.cpp
    ${ZOR_SOAP_GENERATED_DIR}/soapLoggingPlugin.cpp)
# Code we did not write: no warnings of ours.
set_source_files_properties(${_soap_third_party} PROPERTIES COMPILE_OPTIONS "-w")

target_sources(Zor.Shared PRIVATE ${_soap_sources} ${_soap_headers} ${_soap_third_party}
                                  ${ZOR_SOAP_GENERATED_DIR}/zorSoapH.h ${ZOR_SOAP_GENERATED_DIR}/zorSoapStub.h)
target_include_directories(Zor.Shared
    PUBLIC ${_soap_dir}/include ${ZOR_SOAP_GENERATED_DIR}
    PRIVATE ${ZOR_GSOAP_SHARE_DIR}/plugin)
# The pkg-config flags (WITH_OPENSSL, WITH_IPV6, WITH_GZIP, WITH_DOM) shape struct soap: every
# user of the bindings must see the same ones, so they travel with the target.
target_link_libraries(Zor.Shared PUBLIC PkgConfig::GSOAPSSLPP OpenSSL::SSL OpenSSL::Crypto)
# The runtime looks the namespace table up by name: make every program that links the archive
# take it, also when none of its own objects mentions it.
target_link_options(Zor.Shared INTERFACE "LINKER:--undefined=namespaces")
