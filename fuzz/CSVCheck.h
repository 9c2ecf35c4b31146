// The invariant of CSV output: every record ends with its quotes closed.
#pragma once
#include <string>

namespace fuzz {

inline bool QuotesClosed(const std::string& csv)
{
    bool quoted = false;
    for (size_t i = 0; i < csv.size(); i++) {
        char c = csv[i];
        if (c == '"') {
            if (quoted && i + 1 < csv.size() && csv[i + 1] == '"')
                i++;
            else
                quoted = !quoted;
        } else if (c == '\n' && !quoted && i > 0 && csv[i - 1] != '\r') {
            return false; // a record ends with CR LF
        }
    }
    return !quoted && (csv.empty() || csv.back() == '\n');
}

} // namespace fuzz
