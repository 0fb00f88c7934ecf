#pragma once

// What the section writer's tests share: the default charset's name and xmllint, the oracle of
// well-formed output.
#include <Zor/String.h>

#include <cstdlib>
#include <string>

namespace ZorTest
{

inline const Zor::String& utf8()
{
    return Zor::String::s_defaultCharset;
}

// True when xmllint reads the file as well-formed XML.
inline bool xmllintAccepts(const std::string& In_sPath)
{
    const std::string command = "xmllint --noout '" + In_sPath + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

} // namespace ZorTest
