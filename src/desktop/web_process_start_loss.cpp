// A web process that dies before it has said who it is must not end the Hub.
//
// WebKitGTK (2.44 and later, on Linux) learns each new web process's id from
// a message the process sends first thing as it starts, over a socket pair
// made for that alone (SO_PASSCRED on the Hub's end; see ProcessLauncherGLib
// and readPIDFromPeer in WebKit). Should the process die before it sends it
// (killed by the OOM killer or a user, a crash while it loads its
// libraries), the Hub's read finds the end of the stream and WebKit calls
// g_error("readPIDFromPeer: Unexpected short read from PID socket"), which
// always ends the process: the Hub, and every window's unsaved chart, with it.
// No setting avoids that read: WebKit makes it for every launch, sandboxed or
// not. A GLib log handler cannot help either: an error-level message aborts
// once every handler has returned, and g_error's caller never returns.
//
// So the executable defines recvmsg (exported, it comes before the C
// library's in the lookup, for WebKit too) and passes every call to the C
// library's, with one exception: a read that finds the end of such a socket,
// which could only come from a web process that died before it said who it
// was, is answered as if the process had sent an id no process can have. WebKit
// then goes on as for any new process, finds its connection to it closed
// (the dead process held the other end alone) and reports the page's process
// as crashed, which the Hub answers as for any lost page: it loads the page
// again with its chart.
//
// Remove once WebKit reports the early death of an auxiliary process as a
// crash instead of calling g_error (WebKitGTK 2.50.6, Debian 12, still aborts).

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <limits>

namespace {

using RecvmsgFunction = ssize_t (*)(int, msghdr*, int);

// Above the kernel's largest process id (2^22): a kill or a look in /proc
// for it finds nothing, so WebKit's later use of it touches no process.
constexpr pid_t id_of_no_process = std::numeric_limits<pid_t>::max();

RecvmsgFunction c_library_recvmsg()
{
    static const auto function = reinterpret_cast<RecvmsgFunction>(::dlsym(RTLD_NEXT, "recvmsg"));
    return function;
}

// WebKit's read of a process id: room for one byte and one set of
// credentials, on a socket that asks for its peer's credentials and that
// this process made as a pair (a pair's peer credentials are its maker's).
// A D-Bus connection's credential exchange has a peer of its own.
// `control_room` is the room the caller gave: the read itself sets
// msg_controllen to what it used, none at the end of the stream.
bool reads_a_process_id(int socket, const msghdr& message, std::size_t control_room)
{
    if (message.msg_iov == nullptr || message.msg_iovlen < 1 || message.msg_iov[0].iov_len < 1)
        return false;
    if (message.msg_control == nullptr || control_room < CMSG_SPACE(sizeof(ucred)))
        return false;
    int passes_credentials = 0;
    socklen_t size = sizeof passes_credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PASSCRED, &passes_credentials, &size) != 0 || passes_credentials == 0)
        return false;
    ucred peer {};
    size = sizeof peer;
    return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.pid == ::getpid();
}

ssize_t answer_with_id_of_no_process(msghdr& message, std::size_t control_room)
{
    static_cast<char*>(message.msg_iov[0].iov_base)[0] = 0;
    std::memset(message.msg_control, 0, control_room);
    auto* header = static_cast<cmsghdr*>(message.msg_control);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_CREDENTIALS;
    header->cmsg_len = CMSG_LEN(sizeof(ucred));
    const ucred credentials { id_of_no_process, ::getuid(), ::getgid() };
    std::memcpy(CMSG_DATA(header), &credentials, sizeof credentials);
    message.msg_controllen = CMSG_SPACE(sizeof(ucred));
    message.msg_flags = 0;
    return 1;
}

} // namespace

extern "C" ssize_t recvmsg(int socket, msghdr* message, int flags)
{
    const std::size_t control_room = message == nullptr ? 0 : message->msg_controllen;
    const ssize_t received = c_library_recvmsg()(socket, message, flags);
    if (received != 0 || message == nullptr || !reads_a_process_id(socket, *message, control_room))
        return received;
    return answer_with_id_of_no_process(*message, control_room);
}
