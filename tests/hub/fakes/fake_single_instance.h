#pragma once
// The single-instance guard: this process always runs the Hub; a test hands
// a later process's command line over as it would arrive.

#include "hub/fakes/fake_ui.h"
#include "hub/platform/single_instance.h"

#include <mutex>

namespace test_support {

class FakeSingleInstance final : public hub::platform::SingleInstance {
public:
    explicit FakeSingleInstance(FakeUi& ui);

    void launch_second_instance(std::vector<std::string> arguments, std::string working_directory = "/");

    // ---- SingleInstance ----
    common::Result<hub::platform::InstanceRole> claim_single_instance(const std::vector<std::string>& arguments,
                                                                      const std::string& working_directory) override;
    void set_second_instance_handler(std::function<void(hub::platform::SecondInstance)> handler) override;

private:
    FakeUi& m_ui;
    mutable std::mutex m_mutex;
    std::function<void(hub::platform::SecondInstance)> m_second_instance_handler;
};

} // namespace test_support
