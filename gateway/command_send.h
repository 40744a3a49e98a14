// qelta-gateway send: an operator's client. Signs a request with the operator's key, publishes it
// on the device's command topic, waits for the outcome on its reply topic and prints it.
#pragma once

#include <string>
#include <vector>

namespace qelta::gateway {

// Exit status: 0 done, 1 failed, refused, expired, unknown or no answer, 2 a usage error.
int send_command(const std::vector<std::string>& args);

// ARG=VALUE pairs as the command's arguments: a value is an integer where the command takes an
// integer by that name, else a string. False with the reason for a pair without '='.
bool command_args(const std::string& command, const std::vector<std::string>& pairs, std::string& args_json,
                  std::string& reason);

}  // namespace qelta::gateway
