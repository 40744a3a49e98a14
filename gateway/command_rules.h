// Authorisation of commands: which operator may send which commands to which devices, as the
// configuration's rules say, and the same split for the broker as a mosquitto ACL file.
#pragma once

#include <string>

#include "config.h"

namespace qelta::gateway {

// '*' matches any run of characters (none too), '?' one character; everything else itself.
bool glob_match(const std::string& pattern, const std::string& text);
// A rule's device pattern: "tag:NAME" selects the devices with that tag, anything else is an id
// or a glob over ids.
bool device_selected(const std::string& pattern, const Device& device);
// Whether a rule lets the operator send the command to the device.
bool command_allowed(const Config& config, const std::string& op, const std::string& command, const Device& device);

// The mosquitto ACL file for the site: the gateway (its [mqtt] username) publishes events,
// statuses, replies and the audit and reads commands; each operator publishes commands to the
// devices its rules name; every client reads the site's events, statuses, replies and audit, but
// only the gateway reads the commands (a request may carry a PIN).
std::string acl_text(const Config& config);

}  // namespace qelta::gateway
