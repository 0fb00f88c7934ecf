#pragma once

// Ids that no account or group of this machine has, whatever accounts and groups it has (a group
// zor with desktop users in it among them): tests give files and processes to them as root.

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>

namespace ZorTest
{

// The first group id from the one given that no group has.
inline gid_t freeGroupId(gid_t In_nFrom)
{
    while (::getgrgid(In_nFrom))
        ++In_nFrom;
    return In_nFrom;
}

// The first user id from the one given that no account has.
inline uid_t freeUserId(uid_t In_nFrom)
{
    while (::getpwuid(In_nFrom))
        ++In_nFrom;
    return In_nFrom;
}

} // namespace ZorTest
