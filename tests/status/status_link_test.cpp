// The status report runs where an AI agent or a terminal calls it, often in a
// sandbox without a display: it must load nothing beyond the C++ runtime.

#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

TEST(StatusLink, TheReportLoadsOnlyTheCppRuntime)
{
    test_support::TempDir home;
    test_support::ProcessOptions options;
    options.env.emplace("HOME", home.path().string());
    // The dynamic loader names every object it maps, dlopen'ed ones included.
    options.env.emplace("LD_DEBUG", "files");
    auto run = test_support::run_process({QUILLFRAME_BINARY, "--status"}, "", options);
    EXPECT_EQ(run.exit_code, 1) << run.out;
    EXPECT_NE(run.err.find("file=libc.so"), std::string::npos) << "no loader trace: " << run.err;
    for (const char* library : {"libgtk", "libwebkit", "libjavascriptcore", "libssl", "libcrypto", "libcurl",
             "libsecret", "libayatana", "libnghttp2", "libquillframe-hub"}) {
        EXPECT_EQ(run.err.find(library), std::string::npos) << library << " was loaded";
    }
}

} // namespace
