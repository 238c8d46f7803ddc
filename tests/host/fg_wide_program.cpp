// The program with one plugin more, as a title's widescreen mod brings it: switched on by an
// installed package's [[plugin]] entry, it asks for a 16:9 display when the session activates it.
#include "host/host_main.h"
#include "mod_system/plugins/mod_plugin_registry.h"
#include "mod_system/services/presentation_setters.h"

namespace {

void ask_for_wide() { psx_mod_set_fixed_display_aspect(16, 9); }

const bool registered = QuenvarV4::mod_register_activation_plugin("test.fg-wide", ask_for_wide);

}  // namespace

int main(int argc, char** argv) { return registered ? QuenvarV4::host_main(argc, argv) : 2; }
