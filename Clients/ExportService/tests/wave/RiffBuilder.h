#pragma once

// Crafted RIFF/WAVE files for the reader's tests.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace FerrowTest
{

struct Chunk
{
    Chunk(const char* chunkName, QByteArray chunkBytes, std::optional<uint32_t> size = std::nullopt)
        : name(chunkName), bytes(std::move(chunkBytes)), statedSize(size)
    {
    }
    const char* name;
    QByteArray bytes;
    // The size written into the header, when it is not the bytes' size.
    std::optional<uint32_t> statedSize;
};

inline void putU32(QByteArray& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline void putU16(QByteArray& out, uint16_t value)
{
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>(value >> 8));
}

// A "fmt " chunk of 16 bytes.
inline Chunk fmtChunk(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits)
{
    QByteArray bytes;
    putU16(bytes, tag);
    putU16(bytes, channels);
    putU32(bytes, rate);
    putU32(bytes, rate * channels * bits / 8);
    putU16(bytes, static_cast<uint16_t>(channels * bits / 8));
    putU16(bytes, bits);
    return Chunk{"fmt ", bytes, std::nullopt};
}

// One chunk with its pad byte when its size is odd.
inline QByteArray chunkBytes(const Chunk& chunk)
{
    QByteArray out(chunk.name, 4);
    putU32(out, chunk.statedSize.value_or(static_cast<uint32_t>(chunk.bytes.size())));
    out += chunk.bytes;
    if (chunk.bytes.size() % 2 == 1)
        out.append('\0');
    return out;
}

// "RIFF", size, "WAVE" and the chunks.
inline QByteArray riffFile(const std::vector<Chunk>& chunks)
{
    QByteArray body("WAVE");
    for (const Chunk& chunk : chunks)
        body += chunkBytes(chunk);
    QByteArray out("RIFF");
    putU32(out, static_cast<uint32_t>(body.size()));
    return out + body;
}

// Runs a program from PATH; its exit code (-1 when it did not run) and its output.
inline int run(const QString& program, const QStringList& arguments, QString& output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(30000))
    {
        output = program + QStringLiteral(" did not start (scripts/bootstrap.sh installs it)");
        return -1;
    }
    process.waitForFinished(120000);
    output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace FerrowTest
