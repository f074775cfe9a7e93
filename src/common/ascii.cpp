#include "common/ascii.h"

namespace common {

std::string ascii_lowercase(std::string_view text)
{
    std::string lowered(text);
    for (auto& c : lowered)
        c = ascii_lower(c);
    return lowered;
}

bool ascii_equals_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t index = 0; index < a.size(); ++index)
        if (ascii_lower(a[index]) != ascii_lower(b[index]))
            return false;
    return true;
}

} // namespace common
