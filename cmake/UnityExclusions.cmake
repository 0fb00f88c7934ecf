# Sources that compile alone where their library compiles in batches (ZOR_UNITY_LIBS): their
# file-scope helpers share names with those of other sources of the library.
function(zor_compile_alone FOLDER)
    set(_files ${ARGN})
    list(TRANSFORM _files PREPEND ${PROJECT_SOURCE_DIR}/${FOLDER}/)
    set_source_files_properties(${_files} DIRECTORY ${PROJECT_SOURCE_DIR}/${FOLDER}
                                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

zor_compile_alone(Bastrel
    src/net/SerialConnection.cpp src/net/SocketAddress.cpp src/net/SocketConnection.cpp
    src/net/TCPListener.cpp src/net/UDPConnection.cpp src/protocols/ObjectsMsg.cpp src/text/VarText.cpp
    src/time/Duration.cpp src/time/TimeInfo.cpp src/values/ByteBuffer.cpp src/values/Double.cpp
    src/values/Int64.cpp src/values/Pair.cpp src/values/Set.cpp src/values/Vector.cpp)
zor_compile_alone(Framework/Core platform/FileSystem.cpp platform/SignalPipe.cpp)
zor_compile_alone(Clients/Shared src/OAuth.cpp src/OAuthNetworkAccessManager.cpp)
zor_compile_alone(Clients/ExportService
    src/app/LogHistoryCleanup.cpp src/config/JobConfiguration.cpp src/download/DownloadFile.cpp
    src/monitor/SearchMonitor.cpp src/monitor/SearchMonitorRegistry.cpp src/monitor/WalCheckpointer.cpp)
zor_compile_alone(Clients/ExportServiceConfig
    src/connect/ZorWebService.cpp src/widgets/MessageBox.cpp src/window/FerrowConfigGUIConnection.cpp)
