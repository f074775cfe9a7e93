#include "hub/auth/hub_base_url.h"

#include "common/env.h"
#include "common/unicode_trim.h"

namespace hub::auth {

std::string hub_base_url()
{
    for (const char* name : { "QUILLFRAME_URL", "QUILLFRAME_HUB_URL" }) {
        auto value = common::read_env(name);
        if (!value)
            continue;
        auto address = common::trim_unicode_whitespace(*value);
        while (address.ends_with('/'))
            address.remove_suffix(1);
        if (!address.empty())
            return std::string(address);
    }
    return std::string(common::is_acceptance_build() ? config::acceptance_base_url : config::production_base_url);
}

} // namespace hub::auth
