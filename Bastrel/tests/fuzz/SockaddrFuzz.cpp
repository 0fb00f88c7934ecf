// Feeds arbitrary socket addresses to SocketAddress::setAddress, as a datagram sender's address
// reaches it, then reads the address back as text. The first input byte picks the length handed
// over (up to the bytes that follow); the address bytes sit in a buffer of exactly that length,
// so a read beyond it is caught. Only an address that was taken is read back: an empty one would
// resolve its host text, and no name resolution happens here.
#include <Zor/SocketAddress.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t length = data[0] < size - 1 ? data[0] : size - 1;
    std::vector<uint8_t> bytes(data + 1, data + 1 + length);
    Zor::SocketAddress address;
    const bool taken =
        address.setAddress(bytes.empty() ? nullptr : reinterpret_cast<sockaddr*>(bytes.data()), length);
    if (taken != address.isValid())
        std::abort();
    if (!taken)
        return 0;
    Zor::String text;
    const bool hasText = address.getIPString(text);
    const Zor::String info = address.getInfo();
    if (hasText != !info.isEmpty() || (hasText && std::strcmp(text.c_str(), info.c_str()) != 0))
        std::abort();
    Zor::SocketAddress copy(&address);
    if (copy.getAddressLen() != address.getAddressLen() ||
        std::memcmp(copy.getAddress(), address.getAddress(), static_cast<size_t>(address.getAddressLen())) !=
            0)
        std::abort();
    return 0;
}
