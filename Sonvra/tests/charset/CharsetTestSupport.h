#pragma once

#include <Zor/CharsetConverter.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iconv.h>
#include <string>
#include <vector>

namespace CharsetTest
{

using Bytes = std::vector<unsigned char>;

inline Bytes fromHex(const std::string& hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
    {
        out.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

inline std::string toHex(const Bytes& bytes)
{
    std::string s;
    char buf[3];
    for (unsigned char b : bytes)
    {
        std::snprintf(buf, sizeof buf, "%02x", b);
        s += buf;
    }
    return s;
}

// Outcome of one whole conversion.
struct Outcome
{
    Zor::CSReturnCodes rc = Zor::CS_OK;
    unsigned int inUsed = 0;
    Bytes out;
};

// Converts `in` with an opened converter into an output of `outLength` bytes in one call.
inline Outcome convertOnce(const Zor::CharsetConverter& conv, const Bytes& in, unsigned int outLength)
{
    Outcome o;
    Bytes buf(outLength + 1, 0xEE); // one guard byte past the end
    unsigned int outUsed = 0;
    o.rc = conv.convert(in.data(), o.inUsed, static_cast<unsigned int>(in.size()), buf.data(), outUsed,
                        outLength);
    if (buf[outLength] != 0xEE)
    {
        o.rc = static_cast<Zor::CSReturnCodes>(-1); // wrote past the output
    }
    o.out.assign(buf.begin(), buf.begin() + outUsed);
    return o;
}

inline Outcome convertOnce(Zor::Charset from, Zor::Charset to, const Bytes& in,
                           Zor::CharsetFilterMode filter = Zor::FILTER_NONE, uint32_t replacement = '?')
{
    Zor::CharsetConverter conv;
    conv.open(from, to, replacement, filter);
    return convertOnce(conv, in, static_cast<unsigned int>(in.size() * 4 + 16));
}

// glibc iconv(3), the reference implementation the tests compare against.
struct IconvOutcome
{
    int error = 0; // 0, EILSEQ (invalid) or EINVAL (incomplete at the end)
    size_t inUsed = 0;
    Bytes out;
};

inline IconvOutcome iconvOnce(const char* from, const char* to, const Bytes& in)
{
    IconvOutcome o;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
    {
        o.error = -1;
        return o;
    }
    Bytes buf(in.size() * 4 + 16);
    char* ip = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
    size_t il = in.size();
    char* op = reinterpret_cast<char*>(buf.data());
    size_t ol = buf.size();
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1))
    {
        o.error = errno;
    }
    iconv_close(cd);
    o.inUsed = in.size() - il;
    o.out.assign(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(buf.size() - ol));
    return o;
}

// The result code that matches an iconv outcome.
inline Zor::CSReturnCodes codeOf(const IconvOutcome& o)
{
    switch (o.error)
    {
    case 0:
        return Zor::CS_OK;
    case EILSEQ:
        return Zor::CS_INVALID_INPUT;
    case EINVAL:
        return Zor::CS_INCOMPLETE_INPUT;
    default:
        return static_cast<Zor::CSReturnCodes>(-1);
    }
}

} // namespace CharsetTest
