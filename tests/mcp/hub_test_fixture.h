/*
 * Gives each Hub client test its own temporary HOME with the state directory under it. It unsets
 * the debug, no-autolaunch and sandbox variables so the host environment cannot change results.
 * Helpers write and read state files, publish a port and create executable scripts there. The
 * temporary directory is declared before the HOME override that uses its path.
 */
#pragma once
// A fresh HOME with ~/.quillframe for tests of the adapter's Hub client.

#include "hub_client/hub_client.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace test_support {

class HubClientTest : public ::testing::Test {
protected:
    std::filesystem::path state_dir() const { return m_home.path() / ".quillframe"; }
    std::filesystem::path home() const { return m_home.path(); }

    // Creates the state directory on demand, so a test may write any state file first.
    void write_state_file(const char* name, const std::string& content)
    {
        std::filesystem::create_directories(state_dir());
        std::ofstream(state_dir() / name, std::ios::binary) << content;
    }
    static std::string common_read(const std::filesystem::path& path)
    {
        std::ifstream stream(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    }
    void publish_port(uint16_t port) { write_state_file("mcp-port", std::to_string(port) + "\n"); }

    // An executable shell script in the temporary home.
    std::filesystem::path write_script(const char* name, const std::string& body)
    {
        auto path = m_home.path() / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        // owner_all makes the script executable by its owner, so it can be launched as a
        // candidate.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }

    TempDir m_home;
    ScopedEnv m_home_env {"HOME", m_home.path().c_str()};
    ScopedEnv m_no_debug {"QUILLFRAME_MCP_DEBUG", nullptr};
    ScopedEnv m_no_autolaunch {"QUILLFRAME_MCP_NO_AUTOLAUNCH", nullptr};
    ScopedEnv m_no_sandbox {"SANDBOX", nullptr};
    mcp::HubClient m_hub;
};

} // namespace test_support
