#pragma once
// One Hub per user: the first process claims the instance socket; later ones
// hand their command line over to it and exit.

#include "common/result.h"

#include <functional>
#include <string>
#include <vector>

namespace hub::platform {

enum class InstanceRole {
    primary,      // this process runs the Hub
    handed_over,  // a running Hub took the arguments; exit with 0
};
struct SecondInstance {
    std::vector<std::string> arguments;  // the new process's whole command line, program path included
    std::string working_directory;
};

class SingleInstance {
public:
    virtual ~SingleInstance() = default;

    // Claims the single-instance socket before anything is shown. Does not
    // need a display. handed_over: another Hub owns the socket and received
    // `arguments`; the caller exits with 0.
    [[nodiscard]] virtual common::Result<InstanceRole> claim_single_instance(
        const std::vector<std::string>& arguments, const std::string& working_directory) = 0;
    // Runs on the UI thread for each later process that handed over.
    virtual void set_second_instance_handler(std::function<void(SecondInstance)> handler) = 0;
};

} // namespace hub::platform
