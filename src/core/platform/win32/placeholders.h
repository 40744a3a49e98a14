/*
 * Declares two members that each return a PlaceholderMembers pointer.
 */
#pragma once

namespace qelta::core::platform {

class PlaceholderMembers {
 public:
  PlaceholderMembers* construct();
  PlaceholderMembers* assign(const PlaceholderMembers&);
};

}  // namespace qelta::core::platform
