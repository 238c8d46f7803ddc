// Messages to the player before and around the session: always on standard error as "title: text",
// and in a modal SDL message box unless the run is headless or the window hidden.
#pragma once
#include <string>

namespace QuenvarV4 {

enum class HostMessageKind { warning, information };

void host_message(HostMessageKind kind, const std::string& title, const std::string& text);

}  // namespace QuenvarV4
