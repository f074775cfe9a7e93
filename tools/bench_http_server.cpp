// A headless Hub HTTP server for measuring the API's throughput: the real
// server with a shell that has no windows and a gate that lets every request
// pass. Prints the bound port on one line, then serves until stdin closes.
// Not part of the product.

#include "hub/auth/sign_in_gate.h"
#include "hub/http/hub_host.h"
#include "hub/http/hub_server.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace {

class PassingGate : public hub::auth::SignInGate {
public:
    hub::auth::GateDecision check_chart_request() override { return { true, 0, {}, {} }; }
};

class HeadlessHost : public hub::http::HubHost {
public:
    hub::auth::SignInGate& sign_in_gate() override { return m_gate; }
    void evaluate_script(std::string, std::string, std::function<void(common::Result<void>)> done) override
    {
        done(common::Error(hub::http::window_not_found_code, "no windows"));
    }
    void list_windows(std::function<void(std::vector<hub::http::HostWindow>)> done) override { done({}); }

private:
    PassingGate m_gate;
};

} // namespace

int main()
{
    HeadlessHost host;
    hub::http::HubServerOptions options;
    options.preferred_port = 0;
    options.start_tls_listener = false;
    hub::http::HubServer server(host, options);
    auto port = server.start();
    if (!port) {
        std::fprintf(stderr, "bench_http_server: %s\n", port.error().message.c_str());
        return 1;
    }
    std::printf("%u\n", static_cast<unsigned>(*port));
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    server.stop();
    server.remove_port_file_on_exit();
    return 0;
}
