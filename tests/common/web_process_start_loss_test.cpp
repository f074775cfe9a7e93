// The executable's stand-in for recvmsg (src/desktop/web_process_start_loss.cpp):
// only WebKit's read of a new process's id that finds the process gone is
// answered differently from the C library; every other read is the C
// library's own. And the executable exports it, or WebKit, loaded with the
// Hub library, would never call it.

#include <gtest/gtest.h>

#include <elf.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Read {
    ssize_t bytes = -1;
    std::optional<pid_t> sender;
};

// The room a read gives for control messages.
enum class Room { credentials, too_small, none };

// A mark on the control buffer past the room the read was given: a read that
// wrote past its room overwrote it.
constexpr unsigned char untouched = 0xA5;

// Reads as WebKit's readPIDFromPeer does: one byte and room for one set of
// credentials (or less room, or none). `overran`: the read wrote past the
// room it was given.
Read read_process_id(int socket, Room room, bool* overran = nullptr)
{
    char byte = 0;
    iovec part {&byte, 1};
    union {
        cmsghdr header;
        unsigned char bytes[2 * CMSG_SPACE(sizeof(ucred))];
    } control {};
    std::fill(std::begin(control.bytes), std::end(control.bytes), untouched);
    msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    std::size_t given = 0;
    if (room != Room::none) {
        // Room for a header and all but the last byte of its credentials.
        given = room == Room::credentials ? CMSG_SPACE(sizeof(ucred)) : CMSG_LEN(sizeof(ucred)) - 1;
        message.msg_control = control.bytes;
        message.msg_controllen = given;
    }
    Read read;
    read.bytes = ::recvmsg(socket, &message, 0);
    if (overran)
        *overran = std::any_of(std::begin(control.bytes) + static_cast<std::ptrdiff_t>(given), std::end(control.bytes),
            [](unsigned char b) { return b != untouched; });
    if (read.bytes <= 0 || room != Room::credentials)
        return read;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_CREDENTIALS) {
            ucred credentials {};
            std::memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
            read.sender = credentials.pid;
        }
    }
    return read;
}

long largest_process_id()
{
    std::ifstream file("/proc/sys/kernel/pid_max");
    long largest = 0;
    file >> largest;
    return largest;
}

TEST(WebProcessStartLoss, OnlyAnIdReadFromAProcessGoneBeforeItSpokeIsAnsweredWithAnIdOfNoProcess)
{
    struct Case {
        const char* name;
        bool asks_credentials;
        bool peer_sends;
        Room room;
        ssize_t want_bytes;
        enum { none, this_process, no_process } want_sender;
    };
    const Case cases[] = {
        {"the process said who it is", true, true, Room::credentials, 1, Case::this_process},
        {"the process died first", true, false, Room::credentials, 1, Case::no_process},
        {"a socket that asks for no credentials", false, false, Room::credentials, 0, Case::none},
        {"a read with no room for credentials", true, false, Room::none, 0, Case::none},
        {"a read with less room than one set of credentials", true, false, Room::too_small, 0, Case::none},
    };
    // WebKit's pair is a SOCK_SEQPACKET one, whose read at the end sets the
    // room for credentials it used to none.
    for (const int type : {SOCK_SEQPACKET, SOCK_STREAM})
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (type == SOCK_STREAM ? ", stream" : ", packets"));
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, pair), 0);
        const int on = 1;
        if (c.asks_credentials) {
            ASSERT_EQ(::setsockopt(pair[0], SOL_SOCKET, SO_PASSCRED, &on, sizeof on), 0);
        }
        if (c.peer_sends) {
            const char byte = 1;
            ASSERT_EQ(::write(pair[1], &byte, 1), 1);
        }
        ::close(pair[1]);
        bool overran = false;
        auto read = read_process_id(pair[0], c.room, &overran);
        ::close(pair[0]);
        EXPECT_EQ(read.bytes, c.want_bytes);
        EXPECT_FALSE(overran) << "the read wrote past the room it was given";
        switch (c.want_sender) {
        case Case::none:
            EXPECT_FALSE(read.sender.has_value());
            break;
        case Case::this_process:
            EXPECT_EQ(read.sender, ::getpid());
            break;
        case Case::no_process:
            ASSERT_TRUE(read.sender.has_value());
            EXPECT_GT(*read.sender, largest_process_id()) << "an id a process may have";
            break;
        }
    }
}

// A connection to this process from a child that closes it without a word:
// a socket that asks for credentials, whose peer is another process (as a
// D-Bus connection's is). The accepted end, or -1.
int connection_from_a_child(int type)
{
    const int listener = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return -1;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // An abstract name: nothing on disk, gone with the socket.
    const std::string name = "quillframe-start-loss-" + std::to_string(::getpid()) + "-" + std::to_string(type);
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, 1) != 0) {
        ::close(listener);
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        const int own = ::socket(AF_UNIX, type, 0);
        ::_exit(own >= 0 && ::connect(own, reinterpret_cast<sockaddr*>(&address), length) == 0 ? 0 : 1);
    }
    int accepted = -1;
    if (child > 0) {
        accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            if (accepted >= 0)
                ::close(accepted);
            accepted = -1;
        }
    }
    ::close(listener);
    return accepted;
}

TEST(WebProcessStartLoss, AReadFromAnotherProcessThatSaidNothingIsTheCLibrarys)
{
    for (const int type : {SOCK_SEQPACKET, SOCK_STREAM}) {
        SCOPED_TRACE(type == SOCK_STREAM ? "stream" : "packets");
        const int socket = connection_from_a_child(type);
        ASSERT_GE(socket, 0) << std::strerror(errno);
        const int on = 1;
        ASSERT_EQ(::setsockopt(socket, SOL_SOCKET, SO_PASSCRED, &on, sizeof on), 0);
        auto read = read_process_id(socket, Room::credentials);
        ::close(socket);
        EXPECT_EQ(read.bytes, 0);
        EXPECT_FALSE(read.sender.has_value());
    }
}

// The executable's dynamic symbol table: each defined symbol's name with its
// binding, type and visibility.
struct DynamicSymbol {
    std::string name;
    unsigned char binding = 0;
    unsigned char type = 0;
    unsigned char visibility = 0;
};

std::vector<DynamicSymbol> defined_dynamic_symbols(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<DynamicSymbol> symbols;
    auto fits = [&](std::size_t offset, std::size_t size) { return offset <= bytes.size() && size <= bytes.size() - offset; };
    Elf64_Ehdr header {};
    if (!fits(0, sizeof header))
        return symbols;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64
        || header.e_shentsize != sizeof(Elf64_Shdr))
        return symbols;
    auto section = [&](std::size_t index) {
        Elf64_Shdr found {};
        const std::size_t offset = header.e_shoff + index * sizeof(Elf64_Shdr);
        if (index < header.e_shnum && fits(offset, sizeof found))
            std::memcpy(&found, bytes.data() + offset, sizeof found);
        return found;
    };
    for (std::size_t index = 0; index < header.e_shnum; ++index) {
        const Elf64_Shdr table = section(index);
        if (table.sh_type != SHT_DYNSYM || table.sh_entsize != sizeof(Elf64_Sym) || !fits(table.sh_offset, table.sh_size))
            continue;
        const Elf64_Shdr names = section(table.sh_link);
        if (!fits(names.sh_offset, names.sh_size))
            continue;
        for (std::size_t at = 0; at + sizeof(Elf64_Sym) <= table.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol {};
            std::memcpy(&symbol, bytes.data() + table.sh_offset + at, sizeof symbol);
            if (symbol.st_shndx == SHN_UNDEF || symbol.st_name >= names.sh_size)
                continue;
            const char* name = bytes.data() + names.sh_offset + symbol.st_name;
            symbols.push_back({std::string(name, ::strnlen(name, names.sh_size - symbol.st_name)),
                static_cast<unsigned char>(ELF64_ST_BIND(symbol.st_info)),
                static_cast<unsigned char>(ELF64_ST_TYPE(symbol.st_info)),
                static_cast<unsigned char>(ELF64_ST_VISIBILITY(symbol.st_other))});
        }
    }
    return symbols;
}

TEST(WebProcessStartLoss, TheExecutableExportsItsRecvmsg)
{
    const auto symbols = defined_dynamic_symbols(QUILLFRAME_BINARY);
    ASSERT_FALSE(symbols.empty()) << "no dynamic symbols read from " << QUILLFRAME_BINARY;
    auto own = std::find_if(symbols.begin(), symbols.end(), [](const DynamicSymbol& s) { return s.name == "recvmsg"; });
    ASSERT_NE(own, symbols.end()) << QUILLFRAME_BINARY << " defines no recvmsg in its dynamic symbol table";
    EXPECT_EQ(own->binding, STB_GLOBAL);
    EXPECT_EQ(own->type, STT_FUNC);
    EXPECT_EQ(own->visibility, STV_DEFAULT);
}

} // namespace
