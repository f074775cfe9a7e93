/*
 * Checks the two argument tests that choose the program's role: whether the arguments ask for a
 * status report, and whether MCP adapter mode is requested by a flag or by an environment switch.
 * Both skip the first argument as the program path and match flags exactly. The second test shows
 * that a status request outranks adapter mode: --mcp together with --doctor, or the switch
 * together with --mcp-status, does not select the adapter.
 */
#include "status/status_invocation.h"
#include "mcp/adapter_mode.h"
#include "test_support/scoped_env.h"

#include <gtest/gtest.h>

namespace {

using Args = std::vector<std::string>;

// --status, --mcp-status and --mcp-doctor each ask for status alone, while --doctor asks only when
// --mcp is also present, in either order. Upper-case flags and flags with "=value" do not match,
// and a flag in the program-path slot is ignored.
TEST(RoleSelection, StatusFlagsAreExactAndSkipTheProgramPath)
{
    struct Case { Args args; bool want; };
    const Case cases[] = {
        {{"qf", "--status"}, true},
        {{"qf", "--mcp-status"}, true},
        {{"qf", "--mcp-doctor"}, true},
        {{"qf", "--mcp", "--doctor"}, true},
        {{"qf", "--doctor", "--json", "--mcp"}, true},
        {{"qf", "--doctor"}, false},
        {{"qf", "--json"}, false},
        {{"qf"}, false},
        {{"qf", "--STATUS"}, false},
        {{"qf", "--status=1"}, false},
        {{"--status"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(connections::is_mcp_status_invocation(c.args), c.want);
    }
}

// The switch accepts exactly "YES", "TRUE" or "1": mixed case or a leading blank is refused. The
// flag must be exactly --mcp after the program path.
TEST(RoleSelection, AdapterModeFromArgumentsAndEnvironment)
{
    struct Case { Args args; const char* env; bool want; };
    const Case cases[] = {
        {{"qf", "--mcp"}, nullptr, true},
        {{"qf", "--silent-boot", "--mcp"}, nullptr, true},
        {{"qf", "--mcp=1"}, nullptr, false},
        {{"qf", "--MCP"}, nullptr, false},
        {{"qf", "-mcp"}, nullptr, false},
        {{"--mcp"}, nullptr, false},
        {{"qf", "--mcp", "--doctor"}, nullptr, false},
        {{"qf"}, "YES", true},
        {{"qf"}, "TRUE", true},
        {{"qf"}, "1", true},
        {{"qf"}, "Yes", false},
        {{"qf"}, "True", false},
        {{"qf"}, " 1", false},
        {{"qf", "--mcp-status"}, "1", false},
        {{"qf"}, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " env=" + (c.env ? c.env : "(unset)"));
        // A nullptr value keeps the switch unset, so rows that expect the flag alone to decide do
        // not see a value left by another row.
        test_support::ScopedEnv env("QUILLFRAME_MCP_MODE", c.env);
        EXPECT_EQ(mcp::mcp_mode_requested(c.args), c.want);
    }
}

} // namespace
