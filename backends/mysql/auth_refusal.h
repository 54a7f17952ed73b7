// Refusing the clear-text password method where the server asks for it, so
// that the refusal is known from the switch request itself and not guessed
// from Connector/C's message.
#pragma once

#include <string>

namespace rowhaul::mysql {

// The method name to add to the allowed-methods list: set once the refusing
// plugin has taken the clear-text method's name in Connector/C's plugin
// registry, empty when that failed (then the method stays disallowed and is
// never answered either way). Call after mysql_library_init.
const std::string& InstallClearTextRefusal();

// The method the last login on this thread refused at a switch request, or
// empty. Logins run on the thread that calls Connection::Open.
void ClearRefusedMethod();
const std::string& RefusedMethod();

}  // namespace rowhaul::mysql
