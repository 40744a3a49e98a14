// The placeholder classes' members as a Microsoft-compiled host calls them: this-call, the
// constructor returning the object's own address in the result register (a MinGW constructor
// returns nothing), copy assignment copying nothing and returning the object assigned to. The
// module-definition file binds all six classes' members to these two bodies.
#include "core/platform/win32/placeholders.h"

namespace qelta::core::platform {

PlaceholderMembers* PlaceholderMembers::construct() { return this; }
PlaceholderMembers* PlaceholderMembers::assign(const PlaceholderMembers&) { return this; }

}  // namespace qelta::core::platform
