// Messages to the player before and around the session: always on standard error as "title: text",
// and in a modal SDL message box unless the run is headless, the window hidden or the run scripted
// (PSX_EXIT_AFTER_FRAMES: nobody is there to close a box).
#pragma once
#include <string>

namespace QuenvarV4 {

enum class HostMessageKind { warning, information };

void host_message(HostMessageKind kind, const std::string& title, const std::string& text);

// A run bounded by PSX_EXIT_AFTER_FRAMES: nobody is there to answer a box or a window.
bool host_run_unattended();

// Whether host_message would also show a modal box now.
bool host_message_shows_box();

}  // namespace QuenvarV4
