/*
 * Builds, in the test process, everything the updater tests check against: an Ed25519 key that
 * prints its public key and signatures as base64-wrapped key and signature files, tar.gz packages
 * assembled from hand-written ustar headers and zlib, and an HTTPS server on a loopback port.
 * FeedServer makes a self-signed P-256 certificate, writes it as PEM for the updater to trust, and
 * answers connections one at a time on its own thread. Tests change routes with set() and read the
 * asked paths back; both go through one mutex shared with that thread. The destructor stops and
 * joins the thread before it frees the listener and the OpenSSL objects that thread uses.
 */
#pragma once
// What the updater tests build for themselves with OpenSSL and zlib: a
// signing key in minisign's format, signed packages (tar.gz), and a feed
// server on 127.0.0.1 speaking HTTPS with a certificate made for the test.

#include "test_support/loopback_listener.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace update_test {

// Standard base64 with padding and no line breaks, built with OpenSSL's block encoder.
inline std::string base64(std::string_view bytes)
{
    // EVP_EncodeBlock writes 4 characters for each 3 input bytes, rounded up, and then a
    // terminating NUL, hence the extra byte. For example, 5 bytes need 4*((5+2)/3) = 8 characters
    // plus the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    // The returned length leaves out the NUL, so the resize drops it.
    out.resize(static_cast<size_t>(length));
    return out;
}

// An Ed25519 key pair written the way minisign writes its files.
class SigningKey {
public:
    // Any failure to make the Ed25519 key aborts the run, so m_key is never left null for the
    // other members to use.
    SigningKey()
    {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        if (!context || EVP_PKEY_keygen_init(context) != 1 || EVP_PKEY_keygen(context, &m_key) != 1)
            std::abort();
        EVP_PKEY_CTX_free(context);
        // The 8-byte key id comes from /dev/urandom, so keys made in one test carry independent
        // ids.
        RAND_bytes_fallback(m_key_id.data(), m_key_id.size());
    }
    // The class owns m_key and frees it exactly once here, which is why copying is deleted.
    ~SigningKey() { EVP_PKEY_free(m_key); }
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    // What the configuration's "pubkey" holds.
    std::string public_key_text() const
    {
        // Ed25519 public keys are 32 bytes; the raw key is read straight into the array.
        std::array<unsigned char, 32> raw {};
        size_t length = raw.size();
        EVP_PKEY_get_raw_public_key(m_key, raw.data(), &length);
        // Key line: the algorithm tag "Ed", the 8 id bytes, then the 32 key bytes, 42 bytes in all
        // before base64.
        std::string line = "Ed" + id() + std::string(reinterpret_cast<char*>(raw.data()), 32);
        // The file is an untrusted-comment line carrying the id in hex, followed by the base64 key
        // line.
        std::string file = "untrusted comment: minisign public key: " + hex_id() + "\n" + base64(line) + "\n";
        // The whole file text is base64-encoded again, because the configuration value holds the
        // file and not just the key line.
        return base64(file);
    }

    // What a feed's "signature" holds for message.
    std::string signature_text(std::string_view message, bool prehashed = true,
        std::string trusted_comment = "timestamp:1765000000\tfile:quillframe.tar.gz\tversion:1.9.0\tplatform:linux-x86_64") const
    {
        // With prehashed false the message itself is signed, and the signature line is tagged
        // "Ed".
        std::string signed_bytes(message);
        if (prehashed) {
            unsigned char digest[64];
            unsigned int length = 0;
            // With prehashed true the 64-byte BLAKE2b-512 digest of the message is signed in its
            // place, and the tag becomes "ED".
            EVP_Digest(message.data(), message.size(), digest, &length, EVP_blake2b512(), nullptr);
            signed_bytes.assign(reinterpret_cast<char*>(digest), length);
        }
        std::string signature = sign(signed_bytes);
        // The global signature covers the 64-byte signature followed by the trusted comment. Any
        // change to the comment's version or platform fields therefore needs a new signature,
        // which is why tests that want other fields pass them in here rather than editing the text
        // afterwards.
        std::string global = sign(signature + trusted_comment);
        // Four lines, each ending in a newline: an untrusted comment, base64 of tag, id and
        // signature, the trusted comment, and base64 of the global signature. The file is then
        // base64-encoded once more, as a feed's "signature" value.
        std::string file = "untrusted comment: signature from minisign secret key\n"
            + base64(std::string(prehashed ? "ED" : "Ed") + id() + signature) + "\ntrusted comment: " + trusted_comment
            + "\n" + base64(global) + "\n";
        return base64(file);
    }

    // A one-shot Ed25519 signature: the digest argument is null because Ed25519 hashes internally.
    // The result is always 64 bytes, and any failure aborts.
    std::string sign(std::string_view bytes) const
    {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        std::string signature(64, '\0');
        size_t length = signature.size();
        if (EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key) != 1
            || EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())
                != 1)
            std::abort();
        EVP_MD_CTX_free(context);
        return signature;
    }

    // Replaces only the id that both texts embed; the key itself stays the same.
    void set_key_id(std::array<unsigned char, 8> key_id) { m_key_id = key_id; }
    std::array<unsigned char, 8> key_id() const { return m_key_id; }

private:
    // Fills the buffer with bytes read from /dev/urandom.
    static void RAND_bytes_fallback(unsigned char* out, size_t length)
    {
        std::ifstream random("/dev/urandom", std::ios::binary);
        random.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(length));
    }
    // The id's raw 8 bytes, placed in both the key line and the signature line.
    std::string id() const { return std::string(reinterpret_cast<const char*>(m_key_id.data()), 8); }
    // Sixteen uppercase hex digits, written from the last id byte to the first. For example, the
    // bytes 01 02 03 04 05 06 07 08 give "0807060504030201".
    std::string hex_id() const
    {
        static const char digits[] = "0123456789ABCDEF";
        std::string out;
        for (int i = 7; i >= 0; --i) {
            out += digits[m_key_id[i] >> 4];
            out += digits[m_key_id[i] & 15];
        }
        return out;
    }

    EVP_PKEY* m_key = nullptr;
    std::array<unsigned char, 8> m_key_id {};
};

// One archive member. Type '0' is a regular file in ustar; any other type byte is written
// unchanged.
struct TarEntry {
    std::string name;
    std::string content;
    char type = '0';
};

// Each entry becomes a 512-byte header followed by its content, padded with zeros to a multiple of
// 512. The archive ends with two zero blocks. Names are cut at 100 bytes because the prefix field
// is never used. Every entry gets mode 0755, owner and group 0, and mtime 0.
inline std::string tar_archive(const std::vector<TarEntry>& entries)
{
    std::string tar;
    for (const auto& entry : entries) {
        char header[512] = {};
        std::memcpy(header, entry.name.data(), std::min<size_t>(entry.name.size(), 100));
        std::snprintf(header + 100, 8, "%07o", 0755);
        std::snprintf(header + 108, 8, "%07o", 0);
        std::snprintf(header + 116, 8, "%07o", 0);
        // The size is written as 11 octal digits and a NUL. For example, 716800 bytes (700 KiB)
        // gives "00002570000".
        std::snprintf(header + 124, 12, "%011llo", static_cast<unsigned long long>(entry.content.size()));
        std::snprintf(header + 136, 12, "%011o", 0);
        header[156] = entry.type;
        // The magic "ustar" with its NUL, followed by the version "00", fills bytes 257 to 264.
        std::memcpy(header + 257, "ustar\0" "00", 8);
        // ustar sums the header while the checksum field holds eight spaces, so the field is
        // blanked before summing.
        std::memset(header + 148, ' ', 8);
        unsigned sum = 0;
        // The header is summed as unsigned bytes. At most 512*255 = 130560, which fits in the six
        // octal digits written below.
        for (unsigned char byte : header)
            sum += byte;
        // Six digits and a NUL go into bytes 148 to 154, and byte 155 keeps its space, which is
        // the layout tar readers expect.
        std::snprintf(header + 148, 8, "%06o", sum);
        tar.append(header, 512);
        tar += entry.content;
        // Padding is (512 - n % 512) % 512. For example, 1000 bytes get 24 zero bytes, and 1024
        // bytes get none.
        tar.append((512 - entry.content.size() % 512) % 512, '\0');
    }
    tar.append(1024, '\0');
    return tar;
}

// Compresses everything in one deflate call with a gzip wrapper and aborts on any failure.
inline std::string gzip(std::string_view bytes)
{
    z_stream stream {};
    // A window-bits value of 16 + MAX_WBITS asks zlib to write a gzip header and trailer instead
    // of a zlib one.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        std::abort();
    // deflateBound is taken after init, so it includes the gzip wrapper. A single Z_FINISH call
    // must then reach Z_STREAM_END.
    std::string out(deflateBound(&stream, bytes.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        std::abort();
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The two program files of a package, with the given contents.
inline std::string package(const std::string& executable, const std::string& library)
{
    // The executable entry comes first, then the library. Both names carry a leading "./", as tar
    // itself writes them.
    return gzip(tar_archive({{"./quillframe", executable}, {"./libquillframe-hub.so", library}}));
}

// Creates or truncates the file and writes the bytes unchanged.
inline void write_file(const std::filesystem::path& path, std::string_view content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// A hard link: both names share one inode, so a later write through either name changes what the
// other name holds.
inline void link_file(const std::filesystem::path& existing, const std::filesystem::path& second_name)
{
    std::filesystem::create_hard_link(existing, second_name);
}

// Reads the whole file in binary mode. A file that cannot be opened reads as empty.
inline std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every name in the folder with its content, but the install lock's empty
// file, which the first install or start makes and nothing ever removes.
inline std::map<std::string, std::string> folder_contents(const std::filesystem::path& folder)
{
    // Lists only the folder's top level, keyed by file name.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // The lock file is skipped only while it is empty; a lock file with content still appears
        // in the map.
        if (entry.path().filename() == ".quillframe-install.lock" && read_file(entry.path()).empty())
            continue;
        files[entry.path().filename().string()] = read_file(entry.path());
    }
    return files;
}

// HTTPS on 127.0.0.1 with a self-signed certificate for that address; the
// certificate's PEM file is what the updater is told to trust.
class FeedServer {
public:
    // What one path answers. Unknown paths get 404 "not found".
    struct Route {
        int status = 200;
        std::string body;
        // Sends only this many bytes of the body, then drops the connection.
        std::optional<size_t> cut_after;
        // Waits this long before answering at all.
        std::chrono::milliseconds hold {0};
        // Sends the body one byte at a time, this long apart.
        std::chrono::milliseconds byte_gap {0};
    };

    // The certificate goes into the given folder, so a test's install folder never sees it.
    explicit FeedServer(const std::filesystem::path& folder) : m_certificate_file(folder / "feed-ca.pem")
    {
        // A client that gives up closes its end while a reply is written.
        ::signal(SIGPIPE, SIG_IGN);
        // The certificate is made and written, and the TLS context is set up, before the thread
        // starts, so serve() sees every field in place.
        make_certificate();
        m_context = SSL_CTX_new(TLS_server_method());
        if (!m_context || SSL_CTX_use_certificate(m_context, m_certificate) != 1
            || SSL_CTX_use_PrivateKey(m_context, m_key) != 1)
            std::abort();
        auto listener = test_support::listen_on_loopback();
        m_listener = listener.socket;
        m_port = listener.port;
        // The thread starts last. From here on, m_routes and m_requested are shared with it under
        // m_mutex.
        m_thread = std::thread([this] { serve(); });
    }
    // Setting the flag ends serve()'s loop within one 20 ms poll, and it also ends any hold or
    // byte-by-byte reply in progress. The join has to come before the listener and the context are
    // released.
    ~FeedServer()
    {
        m_stopping = true;
        m_thread.join();
        ::close(m_listener);
        SSL_CTX_free(m_context);
        X509_free(m_certificate);
        EVP_PKEY_free(m_key);
    }

    // The port is whatever the loopback listener was given.
    std::string origin() const { return "https://127.0.0.1:" + std::to_string(m_port); }
    const std::filesystem::path& certificate_file() const { return m_certificate_file; }
    // Replaces the route for that exact path. The next request to that path sees the change; a
    // reply already under way keeps its own copy.
    void set(const std::string& path, Route route)
    {
        std::scoped_lock lock(m_mutex);
        m_routes[path] = std::move(route);
    }
    // A copy of every path asked so far, in order, including paths that got 404. A connection
    // whose TLS handshake failed adds nothing.
    std::vector<std::string> requested_paths()
    {
        std::scoped_lock lock(m_mutex);
        return m_requested;
    }

private:
    // A self-signed leaf that is also its own CA, so its PEM file can serve as the client's only
    // trust anchor.
    void make_certificate()
    {
        m_key = EVP_EC_gen("P-256");
        m_certificate = X509_new();
        // Version field 2 means an X.509 v3 certificate, which the extensions below require.
        X509_set_version(m_certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(m_certificate), 1);
        // Valid from one hour before now until one hour after, which covers any test run.
        X509_gmtime_adj(X509_getm_notBefore(m_certificate), -3600);
        X509_gmtime_adj(X509_getm_notAfter(m_certificate), 3600);
        X509_set_pubkey(m_certificate, m_key);
        X509_NAME* name = X509_get_subject_name(m_certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
            -1, 0);
        // The issuer is set to the subject, which makes the certificate self-signed.
        X509_set_issuer_name(m_certificate, name);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        // This certificate acts as both issuer and subject when the extensions are built.
        X509V3_set_ctx(&context, m_certificate, m_certificate, nullptr, nullptr, 0);
        // The IP subject-alternative name lets the client's host check pass for 127.0.0.1. The
        // critical CA:TRUE constraint lets the certificate be accepted as an authority.
        for (auto [nid, value] : {std::pair {NID_subject_alt_name, "IP:127.0.0.1"},
                 std::pair {NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
            X509_add_ext(m_certificate, extension, -1);
            X509_EXTENSION_free(extension);
        }
        // Signed with the certificate's own P-256 key using SHA-256; a failure aborts.
        if (X509_sign(m_certificate, m_key, EVP_sha256()) == 0)
            std::abort();
        // The PEM file is written here so that certificate_file() names a finished file by the
        // time the constructor returns.
        FILE* file = std::fopen(m_certificate_file.c_str(), "w");
        PEM_write_X509(file, m_certificate);
        std::fclose(file);
    }

    // Handles one connection at a time on this thread, so a held or slowly dribbled reply delays
    // every later request.
    void serve()
    {
        while (!m_stopping) {
            pollfd waiting {m_listener, POLLIN, 0};
            // The 20 ms poll timeout is what lets the loop notice m_stopping promptly.
            if (::poll(&waiting, 1, 20) <= 0)
                continue;
            int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            // A 5-second receive timeout stops a client that never sends its request from blocking
            // the loop.
            timeval limit {5, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            SSL* tls = SSL_new(m_context);
            SSL_set_fd(tls, connection);
            // A client that rejects the certificate ends the handshake, so answer() is skipped and
            // no path is recorded.
            if (SSL_accept(tls) == 1)
                answer(tls);
            SSL_free(tls);
            ::close(connection);
        }
    }

    // Reads the request head, looks up the route, and writes the reply according to that route's
    // fields.
    void answer(SSL* tls)
    {
        std::string head;
        char buffer[4096];
        // Reads until the blank line that ends the head. Any request body is ignored, and a read
        // error or closed connection ends the reply with nothing recorded.
        while (head.find("\r\n\r\n") == std::string::npos) {
            int read = SSL_read(tls, buffer, sizeof buffer);
            if (read <= 0)
                return;
            head.append(buffer, static_cast<size_t>(read));
        }
        // The path is the text between the first and second spaces of the request line. For
        // example, "GET /p.tar.gz HTTP/1.1" gives "/p.tar.gz"; a query string would stay part of
        // it.
        size_t start = head.find(' ') + 1;
        std::string path = head.substr(start, head.find(' ', start) - start);
        Route route {404, "not found", std::nullopt};
        {
            std::scoped_lock lock(m_mutex);
            m_requested.push_back(path);
            // The route is copied under the lock so that set() calls during a long reply cannot
            // change it.
            if (auto found = m_routes.find(path); found != m_routes.end())
                route = found->second;
        }
        // Holds in 20 ms steps and checks m_stopping each time, so a 30-second hold does not delay
        // the destructor.
        for (auto held = std::chrono::milliseconds(0); held < route.hold && !m_stopping; held += std::chrono::milliseconds(20))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Content-Length always gives the full body size, even when cut_after shortens the body,
        // so the client sees a truncated download rather than a short, complete one.
        std::string head_out = "HTTP/1.1 " + std::to_string(route.status) + " Status\r\nContent-Length: "
            + std::to_string(route.body.size()) + "\r\nConnection: close\r\n\r\n";
        // The cut is clamped to the body size, and with no cut the whole body is sent.
        std::string body = route.body.substr(0, route.cut_after.value_or(route.body.size()));
        if (route.byte_gap.count() > 0) {
            // With SIGPIPE ignored, writing to a client that has gone fails here instead of
            // killing the process, and the reply ends.
            if (SSL_write(tls, head_out.data(), static_cast<int>(head_out.size())) <= 0)
                return;
            for (char byte : body) {
                // One byte per write with a pause between, so the client keeps receiving data and
                // no stall limit fires; only a limit on the whole request can end it.
                if (m_stopping || SSL_write(tls, &byte, 1) <= 0)
                    return;
                std::this_thread::sleep_for(route.byte_gap);
            }
        } else {
            std::string reply = head_out + body;
            // Without a gap, the head and body go out in a single write.
            SSL_write(tls, reply.data(), static_cast<int>(reply.size()));
        }
        // A cut reply ends without close_notify, so the connection simply drops after the partial
        // body. serve() closes the socket either way.
        if (!route.cut_after)
            SSL_shutdown(tls);
    }

    std::filesystem::path m_certificate_file;
    EVP_PKEY* m_key = nullptr;
    X509* m_certificate = nullptr;
    SSL_CTX* m_context = nullptr;
    int m_listener = -1;
    uint16_t m_port = 0;
    // Written by the destructor and read by the server thread.
    std::atomic<bool> m_stopping {false};
    std::thread m_thread;
    // Guards m_routes and m_requested, which the test thread and the server thread share.
    std::mutex m_mutex;
    std::map<std::string, Route> m_routes;
    std::vector<std::string> m_requested;
};

} // namespace update_test
