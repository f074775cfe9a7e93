// An update's install attacked call by call: the install's file-system calls
// are counted, one of them fails, the journal's later writes fail too or
// not, and the process is ended before each later call in turn. Whatever
// happened, the next start must leave the old pair or the new pair and
// nothing else, and the install's answer must say which.
//
// The calls are caught by defining the system's functions in this program:
// the linker binds the install code, linked in statically, to these, which
// pass each call on to the C library unless a test armed them. That is why
// this is a program of its own.

#include "common/install_journal.h"
#include "hub/updater/update_package.h"
#include "hub/updater/updater_texts.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

namespace {

// Which of the journal's writes fail once the first fault happened.
enum class JournalFault { none, open, rename };

struct Faults {
    bool armed = false;
    int calls = 0;
    int fail_at = 0; // the call that fails (1-based); 0: none
    int end_at = 0; // the call before which the process ends; 0: none
    JournalFault journal = JournalFault::none;
    bool failed = false;
};
Faults faults;

constexpr std::string_view journal_next = ".quillframe-install.next";

// Counts the call; true when it must fail, with errno set. Ends the process
// at its turn, as a kill would.
bool must_fail(bool journal_open, bool journal_rename)
{
    if (!faults.armed)
        return false;
    ++faults.calls;
    if (faults.calls == faults.end_at)
        ::_exit(86);
    if (faults.calls == faults.fail_at) {
        faults.failed = true;
        errno = EIO;
        return true;
    }
    if (faults.failed
        && ((faults.journal == JournalFault::open && journal_open)
            || (faults.journal == JournalFault::rename && journal_rename))) {
        errno = ENOSPC;
        return true;
    }
    return false;
}

template <class Function>
Function next_definition(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

bool names_journal_next(const char* path) { return path && std::string_view(path) == journal_next; }

} // namespace

extern "C" {

int openat(int folder, const char* path, int flags, ...)
{
    static auto next = next_definition<int (*)(int, const char*, int, ...)>("openat");
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    if (must_fail(names_journal_next(path), false))
        return -1;
    return next(folder, path, flags, mode);
}

ssize_t write(int descriptor, const void* data, size_t length)
{
    static auto next = next_definition<ssize_t (*)(int, const void*, size_t)>("write");
    // Standard output and error are the test's, not the install's.
    if (descriptor > 2 && must_fail(false, false))
        return -1;
    return next(descriptor, data, length);
}

int fsync(int descriptor)
{
    static auto next = next_definition<int (*)(int)>("fsync");
    if (must_fail(false, false))
        return -1;
    return next(descriptor);
}

int fchmod(int descriptor, mode_t mode) noexcept
{
    static auto next = next_definition<int (*)(int, mode_t)>("fchmod");
    if (must_fail(false, false))
        return -1;
    return next(descriptor, mode);
}

int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) noexcept
{
    static auto next = next_definition<int (*)(int, const char*, int, const char*, int)>("linkat");
    if (must_fail(false, false))
        return -1;
    return next(from_folder, from, to_folder, to, flags);
}

int renameat(int from_folder, const char* from, int to_folder, const char* to) noexcept
{
    static auto next = next_definition<int (*)(int, const char*, int, const char*)>("renameat");
    if (must_fail(false, names_journal_next(from)))
        return -1;
    return next(from_folder, from, to_folder, to);
}

int unlinkat(int folder, const char* path, int flags) noexcept
{
    static auto next = next_definition<int (*)(int, const char*, int)>("unlinkat");
    if (must_fail(false, false))
        return -1;
    return next(folder, path, flags);
}

} // extern "C"

namespace {

using hub::updater::PackageFile;

// tmpfs when there is one: the attack runs the install about a thousand
// times, and what it checks is the order of the calls, not the disk.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string();
        std::string pattern = base + "/quillframe-install-faults-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        m_path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

void write_file(const std::filesystem::path& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::map<std::string, std::string> folder_contents(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename() == common::install_lock_name)
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

std::map<std::string, std::string> pair(const std::string& which)
{
    return {{"libquillframe-hub.so", which + " library"}, {"quillframe", which + " executable"}};
}

const std::vector<PackageFile> package = {{"quillframe", "new executable"}, {"libquillframe-hub.so", "new library"}};

// What the install answered, as the child reports it through its status.
enum Answer { installed = 0, not_installed = 1, completed_at_next_start = 2, other_answer = 3, ended = 86 };

Answer answer_of(const common::Result<void>& result)
{
    if (result)
        return installed;
    const std::string& message = result.error().message;
    if (message == hub::updater::text::completed_at_next_start)
        return completed_at_next_start;
    if (message.starts_with(hub::updater::text::install_failed_prefix))
        return not_installed;
    return other_answer;
}

// Runs the install in a child armed with `armed`; its answer, or `ended`.
int install_in_child(const std::filesystem::path& folder, Faults armed)
{
    pid_t child = ::fork();
    if (child == 0) {
        // The install's own notes on what it leaves would drown the test's.
        int null_device = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null_device, STDERR_FILENO);
        faults = armed;
        faults.armed = true;
        auto result = hub::updater::install_package_files(folder, "quillframe", package);
        int count = faults.calls;
        faults.armed = false;
        // The number of calls of an install without faults, for the caller.
        ::_exit(armed.fail_at == 0 && armed.end_at == 0 ? 100 + count : answer_of(result));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(InstallFaults, EveryFailingCallWithAFailingJournalAndAKillBeforeEachLaterCallLeavesAMatchingPair)
{
    ScratchFolder scratch;
    const auto folder = scratch.path();
    auto lay_old_pair = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().filename() != common::install_lock_name)
                std::filesystem::remove(entry.path());
        }
        write_file(folder / "quillframe", "old executable");
        write_file(folder / "libquillframe-hub.so", "old library");
        std::filesystem::permissions(folder / "quillframe", std::filesystem::perms(0755));
    };
    lay_old_pair();
    const int counted = install_in_child(folder, {});
    ASSERT_GT(counted, 100) << "the install ran";
    const int calls = counted - 100;
    ASSERT_EQ(folder_contents(folder), pair("new"));

    int combinations = 0;
    for (auto journal : {JournalFault::none, JournalFault::open, JournalFault::rename}) {
        for (int fail_at = 1; fail_at <= calls; ++fail_at) {
            // end_at 0 lets the install run to its answer; the loop stops
            // once the install ends before the call it was to be killed at.
            for (int end_at = fail_at + 1;; ++end_at) {
                const char* journal_text = journal == JournalFault::none ? "the journal's writes succeed"
                    : journal == JournalFault::open                      ? "the journal's later writes cannot open"
                                                                         : "the journal's later writes cannot rename";
                SCOPED_TRACE(std::string(journal_text) + ", call "
                    + std::to_string(fail_at) + " fails, ended before call " + std::to_string(end_at));
                lay_old_pair();
                Faults armed;
                armed.fail_at = fail_at;
                armed.end_at = end_at;
                armed.journal = journal;
                const int answer = install_in_child(folder, armed);
                ASSERT_TRUE(answer == installed || answer == not_installed || answer == completed_at_next_start
                    || answer == ended)
                    << "status " << answer;
                ++combinations;

                auto locked = common::InstallFolder::lock(folder);
                ASSERT_TRUE(locked) << locked.error().message;
                auto completed = common::complete_install(*locked);
                ASSERT_TRUE(completed) << completed.error().message;
                const auto contents = folder_contents(folder);
                ASSERT_TRUE(contents == pair("old") || contents == pair("new")) << [&] {
                    std::string listing;
                    for (const auto& [name, content] : contents)
                        listing += "\n  " + name + ": " + content;
                    return listing;
                }();
                // The answer told the truth about what the user will run.
                if (answer == installed || answer == completed_at_next_start) {
                    EXPECT_EQ(contents, pair("new"));
                }
                if (answer == not_installed) {
                    EXPECT_EQ(contents, pair("old"));
                }
                EXPECT_EQ(common::complete_install(*locked).value(), common::InstallOutcome::nothing_to_do);
                if (answer != ended)
                    break;
            }
        }
    }
    std::printf("[install faults] %d calls, %d combinations of a failing call, the journal's writes and a kill\n",
        calls, combinations);
}

} // namespace
