/* Shared by the guest build and the native build of c_cases.c. */
#ifndef C_CASES_H
#define C_CASES_H
#ifdef __cplusplus
extern "C" {
#endif
unsigned int c_cases_run(unsigned int* out);
#ifdef __cplusplus
}
#endif
#endif
