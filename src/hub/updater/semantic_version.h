#pragma once
// Semantic versions (major.minor.patch, optional pre-release and build
// parts) as the update feed and the build carry them, and their precedence.

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hub::updater {

struct SemanticVersion {
    unsigned long long major = 0, minor = 0, patch = 0;
    // Dot-separated pre-release identifiers; empty for a release.
    std::vector<std::string> pre_release;
    // Build metadata is kept for display only; it never orders versions.
    std::string build;

    [[nodiscard]] std::string text() const;
};

// "1.8.19", "v2.0.0-beta.1+linux"; nothing for anything else (leading zeros,
// missing parts, empty identifiers, characters outside [0-9A-Za-z-]).
[[nodiscard]] std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence by the semantic versioning rules: numbers compared as numbers,
// a pre-release below its release, build metadata ignored.
[[nodiscard]] std::strong_ordering compare_versions(const SemanticVersion& left, const SemanticVersion& right);

} // namespace hub::updater
