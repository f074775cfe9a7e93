#pragma once
// A small blocking HTTP/1.1 client for the server's tests, plus a curl runner
// for HTTP/2 and TLS, and a fake of the desktop shell.

#include "hub/auth/sign_in_gate.h"
#include "hub/http/hub_host.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace hub::http::test {

struct Reply {
    int status = 0;
    std::map<std::string, std::string> headers; // lower-case names
    std::string body;
    bool has(const std::string& name) const { return headers.count(name) > 0; }
    std::string header(const std::string& name) const
    {
        auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

// Every member has an initializer, so a call names only what it sets.
struct Call {
    std::string method = "GET";
    std::string target = "/mcp/port";
    std::vector<std::pair<std::string, std::string>> headers{};
    std::string body{};
    // Unset: "127.0.0.1:<port>". Empty: no Host header at all.
    std::optional<std::string> host{};
};

inline Reply send(uint16_t port, const Call& call)
{
    namespace beast = boost::beast;
    namespace bhttp = boost::beast::http;
    boost::asio::io_context io;
    beast::tcp_stream stream(io);
    stream.expires_after(std::chrono::seconds(20));
    stream.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
    bhttp::request<bhttp::string_body> request(bhttp::string_to_verb(call.method), call.target, 11);
    if (request.method() == bhttp::verb::unknown)
        request.method_string(call.method);
    std::string host = call.host.value_or("127.0.0.1:" + std::to_string(port));
    if (!host.empty())
        request.set(bhttp::field::host, host);
    for (const auto& [name, value] : call.headers)
        request.insert(name, value);
    request.body() = call.body;
    if (!call.body.empty() || call.method == "POST")
        request.prepare_payload();
    bhttp::write(stream, request);
    beast::flat_buffer buffer;
    bhttp::response_parser<bhttp::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    parser.skip(call.method == "HEAD");
    bhttp::read(stream, buffer, parser);
    Reply reply;
    reply.status = static_cast<int>(parser.get().result_int());
    for (const auto& field : parser.get()) {
        std::string name(field.name_string());
        for (auto& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        reply.headers[name] = std::string(field.value());
    }
    reply.body = parser.get().body();
    boost::system::error_code ignored;
    stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    return reply;
}

// Runs a command and returns its standard output.
inline std::string run_command(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return output;
    std::array<char, 4096> chunk {};
    size_t count = 0;
    while ((count = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
        output.append(chunk.data(), count);
    ::pclose(pipe);
    return output;
}

class FakeGate : public auth::SignInGate {
public:
    void check_chart_request(common::Completion<auth::GateDecision> done) override
    {
        ++calls;
        if (signed_in) {
            done({ true, 0, {}, {} });
            return;
        }
        done({ false, 401, "text/plain; charset=utf-8",
            R"({"error":"not_authenticated","message":"Sign in to Quillframe Hub first: open Quillframe and complete sign-in, then retry."})" });
    }
    std::atomic<bool> signed_in { false };
    std::atomic<int> calls { 0 };
};

class FakeHost : public HubHost {
public:
    auth::SignInGate& sign_in_gate() override { return gate; }

    void evaluate_script(std::string label, std::string script, std::function<void(common::Result<void>)> done) override
    {
        {
            std::scoped_lock lock(mutex);
            scripts.emplace_back(label, script);
        }
        if (label == "missing")
            done(common::Error(window_not_found_code, "no window"));
        else if (label == "broken")
            done(common::Error(1, "web view is gone"));
        else if (label == "silent")
            return; // drops the callback without calling it
        else if (label == "held") {
            // Answered when the test says so: a route that takes its time.
            std::scoped_lock lock(mutex);
            held.push_back(std::move(done));
        } else
            done({});
    }

    size_t held_count()
    {
        std::scoped_lock lock(mutex);
        return held.size();
    }
    // The held requests once `count` of them have reached their handler, or
    // as many as have when `limit` passes.
    size_t await_held(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (held_count() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return held_count();
    }
    // Sends a request the route holds as the `count`-th held one, and again
    // while the server refuses it at once for want of the budget's room: a
    // client that went a moment ago still holds that room until the server
    // has ended its request. Answers the connection last sent on; one never
    // let in within `attempts` leaves held_count() short.
    template <class Connection, class Send>
    std::unique_ptr<Connection> send_until_held(size_t count, Send send, int attempts = 20)
    {
        std::unique_ptr<Connection> connection;
        for (int attempt = 1;; ++attempt) {
            connection = send();
            if (await_held(count, std::chrono::seconds(1)) == count)
                break;
            bool refused = !connection->read_until_count("\r\n\r\n", 1).empty();
            if (held_count() == count || !refused || attempt == attempts)
                break;
        }
        return connection;
    }
    void release_held()
    {
        std::vector<std::function<void(common::Result<void>)>> callbacks;
        {
            std::scoped_lock lock(mutex);
            callbacks.swap(held);
        }
        for (auto& callback : callbacks)
            callback({});
    }

    void list_windows(std::function<void(std::vector<HostWindow>)> done) override { done({}); }

    FakeGate gate;
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> scripts;
    std::vector<std::function<void(common::Result<void>)>> held;
};

} // namespace hub::http::test
