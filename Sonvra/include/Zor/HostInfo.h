#pragma once

#include <cstdint>

// Host information exported under plain names for callers that cannot use classes.
//
// Text results follow one length convention: *length gives the buffer's size on entry; on
// success the text and its terminating zero are written; when the buffer is too small the
// result is -1 and *length holds the size needed (see each function for whether the zero is
// counted). A null buffer with length 0 asks for the size. Result codes: 0 success, -1 buffer
// too small, -2 a system query failed (or length is null), -3 no such value, -100 an address
// could not be formatted.
extern "C"
{
    // Prepares the socket layer the host functions rely on; calling it again does nothing.
    void initSonvra();

    // The host name (a remote session's client name where there is one) in UTF-8. On -1,
    // *length is the name's length without the zero (the client name: with it).
    int getHostName(char* buffer, uint32_t* length);

    // The first IPv4 address of an interface that is up and not a loopback, as "a.b.c.d".
    // On -1, *length is the text's length without the zero.
    int getLocalIP(char* buffer, uint32_t* length);

    // The user name of the process in UTF-16, *length counted in 16-bit units. On success
    // *length is the units written without the zero; on -1 the units needed with the zero.
    // -3 when the user has no name; a positive errno when the user database fails.
    int getLoginUser(char16_t* buffer, uint32_t* length);

    // 1 when the process runs in a remote terminal session, else 0.
    int isTerminalServicesEnabled();
}
