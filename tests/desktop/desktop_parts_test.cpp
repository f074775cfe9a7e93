// The display-free parts of the desktop layer: the one-answer responder, the
// navigation and header rules, file filters and the single-instance guard.

#include "common/child_environment.h"
#include "desktop/dialogs.h"
#include "desktop/single_instance.h"
#include "desktop/web_view.h"
#include "hub/platform/desktop.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace hub::platform;
using nlohmann::json;

// Exercises the display-free helpers of the desktop layer and its process-level guards. A
// recording sink stores each resolve or reject as a flag-and-value pair, so the responder tests
// can count how many answers got through. The navigation, origin and header checks are driven by
// tables, with a trace for each entry. The environment and single-instance tests fork real child
// processes, because environment variables and socket hand-overs belong to a whole process.
// Mailbox lets the test thread wait, with a time limit, for hand-overs delivered by the guard's
// callback.
struct RecordingSink : CommandResponder::Sink {
    std::vector<std::pair<bool, json>>* answers;
    explicit RecordingSink(std::vector<std::pair<bool, json>>* target) : answers(target) {}
    void resolve(json value) override { answers->emplace_back(true, std::move(value)); }
    void reject(json error) override { answers->emplace_back(false, std::move(error)); }
};

TEST(DesktopResponder, OnlyTheFirstAnswerReachesThePage)
{
    std::vector<std::pair<bool, json>> answers;
    {
        CommandResponder responder("save_chart", std::make_unique<RecordingSink>(&answers));
        // Copies share one answered state, so answering through the copy also marks the original
        // as answered, and the later reject and resolve never reach the sink.
        CommandResponder copy = responder;
        EXPECT_FALSE(copy.answered());
        copy.resolve("C:/charts/a.png");
        EXPECT_TRUE(responder.answered());
        responder.reject("too late");
        responder.resolve(nullptr);
    }
    // This is checked after the scope has closed, so destroying responders that were already
    // answered must not add a rejection.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].first);
    EXPECT_EQ(answers[0].second, "C:/charts/a.png");
}

TEST(DesktopResponder, DroppingTheLastCopyUnansweredRejectsOnce)
{
    std::vector<std::pair<bool, json>> answers;
    {
        CommandResponder responder("open_popover", std::make_unique<RecordingSink>(&answers));
        // Moving the copy into an inner scope and dropping it there destroys one holder, but the
        // original still holds the shared state, so nothing is sent yet.
        CommandResponder copy = responder;
        { CommandResponder moved = std::move(copy); }
        EXPECT_TRUE(answers.empty()) << "a copy still lives";
    }
    // Once the last holder is gone, the unanswered command gets exactly one rejection, and its
    // text names the command.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].first);
    EXPECT_EQ(answers[0].second, "command open_popover was dropped without an answer");
    // The not-found text keeps the command name exactly as given, including its letter case.
    EXPECT_EQ(command_not_found_text("save_Chart"), "Command save_Chart not found");
}

TEST(DesktopWebView, OnlyOurOwnPagesCanBeNavigatedTo)
{
    struct Case {
        const char* uri;
        bool allowed;
    };
    // Only the app host under the custom scheme (with or without a path, query or fragment) and
    // about:blank pass. A host that merely begins with "app", other hosts, web and loopback URLs,
    // file, script and data URIs, and the empty string are all refused.
    const Case cases[] = {
        {"quillframe://app/index.html", true},
        {"quillframe://app/html/login.html?x=1#y", true},
        {"quillframe://app", true},
        {"about:blank", true},
        {"quillframe://other/index.html", false},
        {"quillframe://app.evil.com/index.html", false},
        {"https://example.com/", false},
        {"http://127.0.0.1:5847/mcp/health", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<b>x</b>", false},
        {"", false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.uri);
        EXPECT_EQ(desktop::is_allowed_navigation(entry.uri), entry.allowed);
    }
    // The origin keeps the scheme and host and drops the path and query, while a string with no
    // scheme yields an empty origin.
    EXPECT_EQ(desktop::origin_of("quillframe://app/popover.html?k=1"), "quillframe://app");
    EXPECT_EQ(desktop::origin_of("no scheme"), "");
    // Both "index.html" and "/html/login.html" end up with exactly one slash after the app origin.
    EXPECT_EQ(app_page_uri("index.html"), "quillframe://app/index.html");
    EXPECT_EQ(app_page_uri("/html/login.html"), "quillframe://app/html/login.html");
}

TEST(DesktopWebView, HtmlWithoutAPolicyGetsTheStrictFallback)
{
    using Headers = std::vector<std::pair<std::string, std::string>>;
    const std::string fallback(desktop::fallback_content_security_policy);
    EXPECT_EQ(desktop::response_headers_for("/index.html", "text/html", {}),
              (Headers{{"Content-Security-Policy", fallback}}));
    // HTML is recognised by its media type even when a charset parameter follows it, and existing
    // headers keep their order with the fallback policy appended last.
    EXPECT_EQ(desktop::response_headers_for("/page", "text/html; charset=utf-8", {{"X-A", "1"}}),
              (Headers{{"X-A", "1"}, {"Content-Security-Policy", fallback}}));
    // The page's own policy stays as given, whatever the header's letter case.
    EXPECT_EQ(desktop::response_headers_for("/index.html", "text/html", {{"content-security-policy", "default-src 'self'"}}),
              (Headers{{"content-security-policy", "default-src 'self'"}}));
    // Responses that are not HTML get no policy added, even with no headers of their own.
    EXPECT_EQ(desktop::response_headers_for("/app.js", "text/javascript", {}), Headers{});
    // The fallback policy must contain no keyword with "unsafe" in it.
    EXPECT_EQ(fallback.find("unsafe"), std::string::npos);
}


// In a child process: the environment is the whole process's.
TEST(DesktopWebView, WebProcessesCollectTheWholeHeapUnlessTheUserChoseOtherwise)
{
    constexpr const char* name = "JSC_useGenerationalGC";
    // Each call forks, so setenv, unsetenv and the preparation step change only the child's
    // environment and leave the test runner's untouched. The child reports its result as text
    // through the pipe.
    auto value_after_preparing = [&](const char* preset) {
        int pipe_ends[2];
        if (pipe(pipe_ends) != 0)
            return std::string("(no pipe)");
        pid_t child = fork();
        if (child == 0) {
            if (preset)
                setenv(name, preset, 1);
            else
                unsetenv(name);
            desktop::prepare_web_process_environment();
            const char* value = getenv(name);
            std::string seen = value ? value : "(unset)";
            // Programs started for the user get only the user's own value.
            bool handed_on = false;
            for (const auto& entry : common::environment_for_started_programs())
                handed_on = handed_on || entry.starts_with(std::string(name) + "=");
            seen += handed_on ? " handed on" : " kept back";
            (void)!write(pipe_ends[1], seen.data(), seen.size());
            // _exit ends the child without running its copy of exit handlers or the test
            // framework's teardown.
            _exit(0);
        }
        // Closing the parent's write end lets read return 0 once the child's end closes, which
        // ends the loop below.
        close(pipe_ends[1]);
        std::string seen;
        char buffer[64];
        for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
            seen.append(buffer, static_cast<size_t>(n));
        close(pipe_ends[0]);
        // Reaps the child so that no zombie process is left behind.
        waitpid(child, nullptr, 0);
        return seen;
    };
    // With nothing preset, preparation sets the variable to "false" but keeps it out of started
    // programs, whereas a value the user set is left alone and passed on.
    EXPECT_EQ(value_after_preparing(nullptr), "false kept back");
    EXPECT_EQ(value_after_preparing("true"), "true handed on");
}
TEST(DesktopDialogs, FileFiltersIgnoreLetterCase)
{
    // Each letter becomes a bracket pair of its lower and upper case, dots are kept as they are,
    // and "*." is put in front. A non-letter such as "*" is bracketed alone, so it matches only
    // itself.
    EXPECT_EQ(desktop::case_insensitive_pattern("png"), "*.[pP][nN][gG]");
    EXPECT_EQ(desktop::case_insensitive_pattern("tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
    EXPECT_EQ(desktop::case_insensitive_pattern("a*"), "*.[aA][*]");
}

class Mailbox {
public:
    void put(SecondInstance instance)
    {
        {
            std::scoped_lock lock(m_mutex);
            m_received.push_back(std::move(instance));
        }
        m_changed.notify_all();
    }
    std::vector<SecondInstance> wait_for(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        // Waits at most ten seconds. On a timeout it returns whatever has arrived, so the size
        // assertion fails instead of the test hanging.
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_received.size() >= count; });
        return m_received;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<SecondInstance> m_received;
};

TEST(DesktopSingleInstance, ASecondProcessHandsItsArgumentsOverAndIsToldSo)
{
    test_support::TempDir folder;
    Mailbox mailbox;
    desktop::SingleInstanceGuard primary(folder.path());
    // The first claim in an empty folder makes this process primary, and the callback will receive
    // later hand-overs.
    auto role = primary.claim({"quillframe"}, "/", [&](SecondInstance instance) { mailbox.put(std::move(instance)); });
    ASSERT_TRUE(role) << role.error().message;
    ASSERT_EQ(role.value(), InstanceRole::primary);

    struct stat socket_state {};
    ASSERT_EQ(::stat(primary.socket_path().c_str(), &socket_state), 0);
    // Only the owner may read or write the socket.
    EXPECT_EQ(socket_state.st_mode & 0777, 0600u);

    // A real second process, as a second launch of the executable would be.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child builds its own guard on the same folder. Exit code 0 tells the parent that its
    // claim came back as handed_over. The arguments include a non-ASCII letter and quotes, which
    // must survive the trip.
    if (child == 0) {
        desktop::SingleInstanceGuard second(folder.path());
        auto second_role = second.claim({"/opt/quillframe", "--silent-boot", "caf\u00e9 \"x\""}, "/home/someone",
                                        nullptr);
        ::_exit(second_role && second_role.value() == InstanceRole::handed_over ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // Waits on the mailbox instead of reading at once, since the callback's delivery is not tied
    // to the moment the child exits.
    auto received = mailbox.wait_for(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].arguments,
              (std::vector<std::string>{"/opt/quillframe", "--silent-boot", "caf\u00e9 \"x\""}));
    EXPECT_EQ(received[0].working_directory, "/home/someone");
}

TEST(DesktopSingleInstance, ASocketLeftByACrashedHubDoesNotBlockTheNextStart)
{
    test_support::TempDir folder;
    {
        desktop::SingleInstanceGuard crashed(folder.path());
        // The claim result converts to true when it succeeds, and the guard is destroyed at the
        // end of the scope.
        ASSERT_TRUE(crashed.claim({}, "/", nullptr));
    }
    // Leave a stale socket file behind, as a killed process would.
    std::FILE* stale = std::fopen((folder.path() / "hub.sock").c_str(), "w");
    // Opening the path with "w" leaves an empty regular file where the socket was.
    ASSERT_NE(stale, nullptr);
    std::fclose(stale);

    desktop::SingleInstanceGuard next(folder.path());
    // Claiming must succeed and become primary even though a file already sits at the socket path.
    auto role = next.claim({}, "/", nullptr);
    ASSERT_TRUE(role) << role.error().message;
    EXPECT_EQ(role.value(), InstanceRole::primary);
}

TEST(DesktopSingleInstance, MalformedHandOversAreRefused)
{
    // Empty input, truncated JSON, an array, arguments given as a string, a non-string argument
    // and a missing "cwd" must each fail to decode.
    const char* bad[] = {"", "{", "[]", R"({"arguments":"x","cwd":"/"})", R"({"arguments":[1],"cwd":"/"})",
                         R"({"arguments":[]})"};
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(desktop::SingleInstanceGuard::decode(line));
    }
    SecondInstance instance{{"a", "b c"}, "/tmp"};
    auto encoded = desktop::SingleInstanceGuard::encode(instance);
    // Encoding ends with a newline, which is stripped before decoding, so the round trip must give
    // back both fields unchanged.
    ASSERT_EQ(encoded.back(), '\n');
    encoded.pop_back();
    auto decoded = desktop::SingleInstanceGuard::decode(encoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->arguments, instance.arguments);
    EXPECT_EQ(decoded->working_directory, "/tmp");
}

} // namespace
