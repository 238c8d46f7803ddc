// The quenvar executable.
#include "host/host_main.h"

int main(int argc, char** argv) { return QuenvarV4::host_main(argc, argv); }
