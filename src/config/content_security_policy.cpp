/*
 * Rebuilds the built-in policy directive by directive, splitting on "; " and rejoining the same
 * way, and appends each given hash after the directive that starts with "script-src ".
 */
#include "config/content_security_policy.h"

namespace config {

std::string policy_with_script_hashes(std::span<const std::string> hashes)
{
    std::string policy;
    std::string_view rest = content_security_policy;
    while (!rest.empty()) {
        auto end = rest.find("; ");
        std::string_view directive = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view {} : rest.substr(end + 2);
        if (!policy.empty())
            policy += "; ";
        policy += directive;
        // With one hash 'sha256-X', this directive becomes "script-src 'self' 'unsafe-inline'
        // 'wasm-unsafe-eval' 'sha256-X'". An empty list leaves the policy unchanged.
        if (directive.starts_with("script-src ")) {
            for (const auto& hash : hashes) {
                policy += ' ';
                policy += hash;
            }
        }
    }
    return policy;
}

} // namespace config
