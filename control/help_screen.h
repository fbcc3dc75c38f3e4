#pragma once
// The help screen: the framed help text revealed in three passes, a tone
// per character, then a wait of up to 30 seconds and the end.

#include "console/services.h"

namespace control {

[[noreturn]] void runHelpScreen(console::Services& services);

}  // namespace control
