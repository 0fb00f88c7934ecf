#pragma once

#include <string>
#include <vector>

// Asks python3's uuid module about identifier texts: one output line per input text.
class PythonUuid
{
public:
    // True when python3 can be run.
    static bool available();
    // Runs the expression (over the name u, a uuid.UUID of the line's text) for each text and
    // returns its str() per line. The expression is passed in single quotes: it must hold none.
    static std::vector<std::string> eval(const std::vector<std::string>& texts,
                                         const std::string& expression);
};
