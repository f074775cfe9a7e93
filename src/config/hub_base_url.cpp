#include "config/hub_base_url.h"

#include "common/env.h"
#include "common/unicode_trim.h"

#include <nlohmann/json.hpp>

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

std::string service_config_json()
{
    nlohmann::json config = {{"baseUrl", hub_base_url()}};
    return config.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace hub::auth
