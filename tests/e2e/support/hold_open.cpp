// Holds one process's open of one regular file for as long as an end-to-end
// test wants, the way a stalled disk or network folder would, with no FUSE:
// a fanotify permission event keeps the opener inside open() until this
// program answers. Needs CAP_SYS_ADMIN (the tests run as root).
//
//   e2e_hold_open FILE PID
//   e2e_hold_open --probe      exits 0 when this system lets it hold opens
//
// Prints "ready" once it watches FILE, and "held" when PID first opens it;
// every other open goes through at once. A line on stdin lets the held open
// go on (it prints "released"); the end of stdin lets it go and ends.

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void allow(int notify_fd, int event_fd)
{
    fanotify_response response {};
    response.fd = event_fd;
    response.response = FAN_ALLOW;
    if (::write(notify_fd, &response, sizeof response) != static_cast<ssize_t>(sizeof response))
        std::fprintf(stderr, "e2e_hold_open: answering an open failed: %s\n", std::strerror(errno));
    ::close(event_fd);
}

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    // Containers often run root without CAP_SYS_ADMIN, and some kernels are
    // built without permission events: the test asks before it relies on them.
    if (argc == 2 && std::strcmp(argv[1], "--probe") == 0) {
        int notify_fd = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
        if (notify_fd < 0) {
            std::fprintf(stderr, "fanotify_init: %s\n", std::strerror(errno));
            return 1;
        }
        const int marked = fanotify_mark(notify_fd, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, argv[0]);
        const int mark_error = errno;
        ::close(notify_fd);
        if (marked != 0) {
            std::fprintf(stderr, "fanotify_mark: %s\n", std::strerror(mark_error));
            return 1;
        }
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: e2e_hold_open FILE PID\n");
        return 2;
    }
    const pid_t target = static_cast<pid_t>(std::strtol(argv[2], nullptr, 10));
    int notify_fd = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
    if (notify_fd < 0) {
        std::fprintf(stderr, "e2e_hold_open: fanotify_init: %s\n", std::strerror(errno));
        return 1;
    }
    if (fanotify_mark(notify_fd, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, argv[1]) != 0) {
        std::fprintf(stderr, "e2e_hold_open: fanotify_mark %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    say("ready");

    int held_fd = -1;
    bool released = false;
    for (;;) {
        pollfd watched[2] = {{notify_fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (watched[0].revents & POLLIN) {
            alignas(fanotify_event_metadata) char buffer[4096];
            ssize_t length = ::read(notify_fd, buffer, sizeof buffer);
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            for (; length > 0 && FAN_EVENT_OK(event, length); event = FAN_EVENT_NEXT(event, length)) {
                if (event->fd < 0)
                    continue;
                if (event->pid == target && !released && held_fd < 0) {
                    held_fd = event->fd;
                    say("held");
                } else {
                    allow(notify_fd, event->fd);
                }
            }
        }
        if (watched[1].revents & (POLLIN | POLLHUP)) {
            char line[256];
            bool ended = ::read(STDIN_FILENO, line, sizeof line) <= 0;
            if (held_fd >= 0) {
                allow(notify_fd, held_fd);
                held_fd = -1;
                say("released");
            }
            released = true;
            if (ended)
                break;
        }
    }
    if (held_fd >= 0)
        allow(notify_fd, held_fd);
    return 0;
}
