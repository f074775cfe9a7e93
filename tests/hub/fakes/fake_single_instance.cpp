/*
 * Always claims the primary role. It lets a test deliver a later launch's arguments and working
 * directory to the Hub's handler on the UI thread; with no handler set, the launch is dropped.
 */
#include "hub/fakes/fake_single_instance.h"

namespace test_support {

using namespace hub::platform;

FakeSingleInstance::FakeSingleInstance(FakeUi& ui) : m_ui(ui) {}

void FakeSingleInstance::launch_second_instance(std::vector<std::string> arguments, std::string working_directory)
{
    m_ui.on_ui([&]() -> void {
        std::function<void(SecondInstance)> handler;
        {
            std::scoped_lock lock(m_mutex);
            // Copied under the lock and called without it, so the handler may reset itself or post
            // work.
            handler = m_second_instance_handler;
        }
        if (handler)
            handler(SecondInstance{std::move(arguments), std::move(working_directory)});
    });
}

common::Result<InstanceRole> FakeSingleInstance::claim_single_instance(const std::vector<std::string>&,
                                                                       const std::string&)
{
    return InstanceRole::primary;
}

void FakeSingleInstance::set_second_instance_handler(std::function<void(SecondInstance)> handler)
{
    std::scoped_lock lock(m_mutex);
    m_second_instance_handler = std::move(handler);
}

} // namespace test_support
