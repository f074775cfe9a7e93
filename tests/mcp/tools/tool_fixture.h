#pragma once
// Runs tool handlers against a stand-in Hub whose answers are set per route,
// and reads back what the handlers sent (health probes left out).

#include "mcp/tools/call_tool.h"

#include "../fake_hub.h"
#include "../hub_test_fixture.h"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace test_support {

class ToolHandlerTest : public HubClientTest {
protected:
    ToolHandlerTest()
    {
        m_hub.executable_candidates = [] { return std::vector<std::filesystem::path> {}; };
        publish_port(m_fake.port());
    }

    // The answer of every request to the route (the path before any query).
    void answer(const std::string& route, unsigned status, std::string body)
    {
        std::scoped_lock lock(m_mutex);
        m_answers[route] = {FakeAnswer {status, std::move(body), status / 100 == 2 ? "application/json" : "text/plain"}};
    }
    // Answers given one after another; the last one repeats.
    void answer_in_turn(const std::string& route, std::vector<FakeAnswer> answers)
    {
        std::scoped_lock lock(m_mutex);
        m_answers[route] = std::move(answers);
    }

    mcp::tools::ToolOutcome call(const std::string& name, const nlohmann::json& arguments)
    {
        return mcp::tools::call_tool(m_hub, name, arguments);
    }

    std::vector<FakeRequest> sent()
    {
        std::vector<FakeRequest> requests;
        for (auto& request : m_fake.requests()) {
            if (request.target != "/mcp/port")
                requests.push_back(std::move(request));
        }
        return requests;
    }
    // "METHOD target" of every request sent, in order.
    std::vector<std::string> sent_lines()
    {
        std::vector<std::string> lines;
        for (const auto& request : sent())
            lines.push_back(request.method + " " + request.target);
        return lines;
    }
    std::vector<nlohmann::json> sent_bodies()
    {
        std::vector<nlohmann::json> bodies;
        for (const auto& request : sent())
            bodies.push_back(request.body.empty() ? nlohmann::json() : nlohmann::json::parse(request.body));
        return bodies;
    }

private:
    FakeAnswer next_answer(const FakeRequest& request)
    {
        if (request.target == "/mcp/port")
            return FakeAnswer {200, R"({"port":1})"};
        std::string route = request.target.substr(0, request.target.find('?'));
        std::scoped_lock lock(m_mutex);
        auto found = m_answers.find(route);
        if (found == m_answers.end() || found->second.empty())
            return FakeAnswer {404, "no route", "text/plain"};
        FakeAnswer answer = found->second.front();
        if (found->second.size() > 1)
            found->second.erase(found->second.begin());
        return answer;
    }

    std::mutex m_mutex;
    std::map<std::string, std::vector<FakeAnswer>> m_answers;

protected:
    FakeHub m_fake {[this](const FakeRequest& request) { return next_answer(request); }};
};

} // namespace test_support
