/* Code that a translator finds only by searching an image without symbols. */
#ifndef DISCOVER_CASES_H
#define DISCOVER_CASES_H
#ifdef __cplusplus
extern "C" {
#endif
unsigned int discover_cases_run(unsigned int* out);
#ifdef __cplusplus
}
#endif
#endif
