// The window title of a program without a game of its own (the demo's, the tests'): empty. A game's
// build defines the name beside its units, which wins over this weak one. Its own file, so that no
// reader of the name sees this value and takes it for the only one.
extern "C" const char psx_game_units_title[] __attribute__((weak)) = "";
