// Program name and version, shown in logs and crash reports.
extern "C" const char* psx_program_version() { return "Quenvar 0.1"; }
