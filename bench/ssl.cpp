// TLS against OpenSSL used directly. ssl_bulk: 1 GiB over TLS 1.3 (AES-128-GCM) to an openssl
// s_server sink, an SSLByteStream over a TCPConnection (ours) against SSL_write over a plain
// socket BIO (ref). ssl_handshakes: openssl s_time -new against our MultiProtocolListener with TLS
// (ours) and against openssl s_server with the same certificate (ref); the time is that of 1000
// handshakes.
#include <Zor/AutoPointer.h>
#include <Zor/CTX_Instance.h>
#include <Zor/MessageProtocol2.h>
#include <Zor/MessageQueue.h>
#include <Zor/MessageRegistry.h>
#include <Zor/MultiProtocolListener.h>
#include <Zor/ObjectsByteFormat.h>
#include <Zor/Processor.h>
#include <Zor/Receiver.h>
#include <Zor/SSLByteStream.h>
#include <Zor/SocketAddress.h>
#include <Zor/TCPConnection.h>
#include <Zor/TCPListener.h>

#include <benchmark/benchmark.h>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program; Background passes it on to the child.
extern char** environ;

namespace
{

// 1 GiB divides into exactly 16,384 blocks of this size, so the write loops stop right at kTotal.
constexpr size_t kBlock = 64 * 1024;
constexpr size_t kTotal = size_t(1) << 30;
constexpr const char* kSuite = "TLS_AES_128_GCM_SHA256";
constexpr int kHandshakeSeconds = 10;
// An iteration's time is that of this many handshakes: a warm-up that runs for a minimum of the
// benchmark's own time then ends after one s_time run instead of thousands.
constexpr double kHandshakesPerIteration = 1000;

// The certificates of tests/peers/tls/make_certs.sh, made once.
const std::string& certs()
{
    // An empty string means that the folder or the certificates could not be made. The result is
    // kept either way, so the script is not tried again.
    static std::string folder = []
    {
        // A writable array, because mkdtemp replaces the X characters in place.
        char name[] = "/tmp/zor-bench-tls-XXXXXX";
        if (!mkdtemp(name))
            return std::string();
        const std::string command = "sh " + std::string(ZOR_SOURCE_DIR) + "/tests/peers/tls/make_certs.sh " +
                                    name + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0 ? std::string(name) : std::string();
    }();
    return folder;
}

// Binding to port 0 lets the kernel choose; getsockname then tells which port it was, and closing
// the socket leaves it for the server to bind.
uint16_t freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// Returns a connected descriptor that the caller has to close, or -1. Close-on-exec keeps it out
// of the child processes started here.
int connectTo(uint16_t In_nPort)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(In_nPort);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

// A shell command run in the background, ended with the object.
class Background
{
public:
    explicit Background(const std::string& In_sCommand)
    {
        // Standard input is a pipe that stays open and empty: s_server reads its terminal too,
        // and at the end of its input it stops serving the connection.
        if (pipe2(m_Input, O_CLOEXEC) != 0)
            m_Input[0] = m_Input[1] = -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The copy on descriptor 0 loses close-on-exec and stays open in the child, while both
        // original ends vanish there at exec. The write end is left with this process alone, so
        // the child sees no end of input until the destructor closes it.
        if (m_Input[0] >= 0)
            posix_spawn_file_actions_adddup2(&actions, m_Input[0], 0);
        const char* argv[] = {"/bin/sh", "-c", In_sCommand.c_str(), nullptr};
        // A failed start leaves -1, which the destructor takes as nothing to stop.
        if (posix_spawn(&m_nPid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            m_nPid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Background()
    {
        for (int fd : m_Input)
            if (fd >= 0)
                close(fd);
        if (m_nPid > 0)
        {
            // waitpid follows the signal so that the child is reaped and its port is no longer in
            // use once the object is gone.
            kill(m_nPid, SIGTERM);
            waitpid(m_nPid, nullptr, 0);
        }
    }

private:
    pid_t m_nPid = -1;
    int m_Input[2] = {-1, -1};
};

// openssl s_server on a free port, output discarded; port() is 0 when it did not come up.
class SServer
{
public:
    // The exec in the command replaces the shell, so the SIGTERM sent by Background reaches
    // openssl itself.
    explicit SServer(const std::string& In_sOptions)
        : m_nPort(freePort()),
          m_Process("exec openssl s_server -accept 127.0.0.1:" + std::to_string(m_nPort) + " -cert " +
                    certs() + "/server.pem -key " + certs() + "/server.key -quiet " + In_sOptions +
                    " >/dev/null 2>&1")
    {
        // Tries to connect up to 1000 times, 10 ms apart, so about ten seconds; the first
        // connection that succeeds is closed again and ends the wait.
        for (int i = 0; i < 1000; ++i)
        {
            const int fd = connectTo(m_nPort);
            if (fd >= 0)
            {
                close(fd);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_nPort = 0;
    }
    uint16_t port() const { return m_nPort; }

private:
    // Must stay declared before m_Process, whose command line is built from it.
    uint16_t m_nPort;
    Background m_Process;
};

void oursBulk(benchmark::State& state)
{
    // One sink serves all iterations; its start is not timed.
    SServer sink("-tls1_3 -ciphersuites " + std::string(kSuite));
    if (!sink.port())
        return state.SkipWithError("openssl s_server did not start");
    Zor::AutoPointer<Zor::CTX_Instance> context(new Zor::CTX_Instance());
    context->Init(false);
    // Comes from the same folder as the sink's certificate.
    context->setVerifyLocations((certs() + "/ca.pem").c_str());
    context->setCipherSuites(kSuite);
    std::vector<char> block(kBlock, 'z');
    for (auto _ : state)
    {
        // A new connection and handshake per iteration, inside the timed part, just as refBulk
        // does it.
        Zor::AutoPointer<Zor::TCPConnection> connection(new Zor::TCPConnection());
        Zor::AutoPointer<Zor::SocketAddress> address(
            new Zor::SocketAddress(Zor::String("127.0.0.1"), sink.port(), Zor::SocketAddress::AllowIPv4));
        Zor::AutoPointer<Zor::SSLByteStream> stream(new Zor::SSLByteStream());
        if (!connection->prepare(address.ptr()) || !connection->connect())
            return state.SkipWithError("connect failed");
        // The stream is attached to the connected socket first; the TLS handshake then runs over
        // it.
        stream->attach(connection.ptr());
        if (!stream->createSSL(context.ptr(), 0x40, false) || !stream->connectSSL(20000))
            return state.SkipWithError("handshake failed");
        // A block written only in part counts as a failure, so done always stands for bytes really
        // accepted.
        for (size_t done = 0; done < kTotal; done += kBlock)
            if (stream->writeData(block.data(), kBlock, 2) != kBlock)
                return state.SkipWithError("write failed");
        stream->close();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

void refBulk(benchmark::State& state)
{
    SServer sink("-tls1_3 -ciphersuites " + std::string(kSuite));
    if (!sink.port())
        return state.SkipWithError("openssl s_server did not start");
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    // The minimum pins the version to TLS 1.3, the only one to which the suites set by
    // SSL_CTX_set_ciphersuites apply.
    SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION);
    SSL_CTX_load_verify_locations(context, (certs() + "/ca.pem").c_str(), nullptr);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_ciphersuites(context, kSuite);
    std::vector<char> block(kBlock, 'z');
    for (auto _ : state)
    {
        const int fd = connectTo(sink.port());
        SSL* ssl = SSL_new(context);
        // Has to precede SSL_connect, because the name is checked while the certificate is
        // verified during the handshake.
        SSL_set1_host(ssl, "127.0.0.1");
        SSL_set_fd(ssl, fd);
        // The descriptor is tested first, so a failed connect does not reach SSL_connect.
        if (fd < 0 || SSL_connect(ssl) != 1)
            return state.SkipWithError("handshake failed");
        // On a blocking socket and without partial writes enabled, SSL_write returns only when the
        // whole block is written, so any other result is an error.
        for (size_t done = 0; done < kTotal; done += kBlock)
            if (SSL_write(ssl, block.data(), static_cast<int>(kBlock)) != static_cast<int>(kBlock))
                return state.SkipWithError("write failed");
        // Sends the closing alert without waiting for the peer's.
        SSL_shutdown(ssl);
        SSL_free(ssl);
        // SSL_set_fd does not hand over ownership, so SSL_free leaves the socket open.
        close(fd);
    }
    SSL_CTX_free(context);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

// Runs s_time against the port; the time per handshake, 0 on failure.
double handshakeSeconds(uint16_t In_nPort)
{
    char output[] = "/tmp/zor-bench-stime-XXXXXX";
    const int fd = mkstemp(output);
    if (fd < 0)
        return 0;
    // Only the name is needed; the shell opens the file again for the output.
    close(fd);
    const std::string command = "openssl s_time -connect 127.0.0.1:" + std::to_string(In_nPort) +
                                " -new -time " + std::to_string(kHandshakeSeconds) + " >" + output + " 2>&1";
    // Wall time around the whole command. With 5,000 connections in 10.05 seconds the result is
    // 0.00201 s per handshake, and the callers report 2.01 s for 1000 of them.
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    FILE* in = fopen(output, "r");
    long connections = 0;
    char line[4096];
    while (in && fgets(line, sizeof line, in))
    {
        long n = 0;
        // sscanf gives 1 as soon as the number is read, since %*f is not counted, so strstr is
        // what selects the line. "5000 connections in 3.10s; 1612.90 connections/user sec" sets
        // 5000.
        if (sscanf(line, "%ld connections in %*f", &n) == 1 && strstr(line, "connections/user sec"))
            connections = n;
    }
    if (in)
        fclose(in);
    unlink(output);
    // The test for connections also prevents a division by zero.
    return status == 0 && connections > 0 ? elapsed / static_cast<double>(connections) : 0;
}

// The owner under which oursHandshakes runs its listener; it only fixes the constructor arguments.
class Owner : public Zor::Processor<Zor::MessageQueue, Zor::Receiver>
{
public:
    Owner() : Processor(Zor::RelationParam(), "bench") {}
};

void oursHandshakes(benchmark::State& state)
{
    Zor::AutoPointer<Owner> owner(new Owner());
    // Started before the listener that names it as its owner is created.
    owner->Begin();
    Zor::AutoPointer<Zor::MessageRegistry> registry(new Zor::MessageRegistry());
    auto* listener = new Zor::MultiProtocolListener(new Zor::TCPListener(), Zor::RelationParam(owner.ptr()),
                                                    "listener", 2000);
    auto* protocol = new Zor::MessageProtocol2(registry.ptr(), 0x1000);
    protocol->attach(new Zor::ObjectsByteFormat());
    listener->AddPreCheckingType(
        new Zor::MultiProtocolListener::PrecheckingType(protocol, 0, false, 0, nullptr));
    Zor::AutoPointer<Zor::CTX_Instance> context(new Zor::CTX_Instance());
    context->InitWithCertificateAndPrivateKey((certs() + "/server.pem").c_str(),
                                              (certs() + "/server.key").c_str(), "");
    // Set before BeginWith, so that the first connection already meets TLS.
    listener->SetSSL(0x60, context.ptr());
    const uint16_t port = freePort();
    Zor::AutoPointer<Zor::SocketAddress> address(
        new Zor::SocketAddress(Zor::String("127.0.0.1"), port, Zor::SocketAddress::AllowIPv4));
    listener->BeginWith(address.ptr());
    // The same wait as in SServer. If nothing answers within about ten seconds, the run goes on
    // and handshakeSeconds reports the failure with 0.
    for (int i = 0; i < 1000; ++i)
    {
        const int probe = connectTo(port);
        if (probe >= 0)
        {
            close(probe);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (auto _ : state)
    {
        const double seconds = handshakeSeconds(port);
        if (seconds <= 0)
            return state.SkipWithError("s_time failed");
        // Scaled to 1000 handshakes, so the figure shown has to be divided by 1000 for a single
        // one.
        state.SetIterationTime(seconds * kHandshakesPerIteration);
    }
    // Comes after the loop, since the listener has to answer for as long as s_time runs; the exit
    // is requested first, then waited for.
    owner->Exit(100, 20000);
    owner->Join(20000);
    owner->release();
}

void refHandshakes(benchmark::State& state)
{
    // No extra options, so version and suite are whatever the two openssl programs agree on.
    SServer server("");
    if (!server.port())
        return state.SkipWithError("openssl s_server did not start");
    for (auto _ : state)
    {
        const double seconds = handshakeSeconds(server.port());
        if (seconds <= 0)
            return state.SkipWithError("s_time failed");
        state.SetIterationTime(seconds * kHandshakesPerIteration);
    }
}

} // namespace

// Three iterations move 3 GiB. Real time is used because the thread's CPU time would leave out
// waiting for the peer process.
BENCHMARK(oursBulk)->Name("ours/ssl_bulk")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(refBulk)->Name("ref/ssl_bulk")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// One iteration is one s_time run of about ten seconds; manual time takes the value from
// SetIterationTime instead of the length of the loop.
BENCHMARK(oursHandshakes)
    ->Name("ours/ssl_handshakes")
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(refHandshakes)
    ->Name("ref/ssl_handshakes")
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(1);

BENCHMARK_MAIN();
