// What the renderer's context and present code call of the internal-scale steps.
#pragma once

namespace glr {

// Forgets every step resource and the step state (the context that held them is new or gone).
void dyn_forget(void);
// End of the context set-up: enables stepping at the current scale when dynamic resolution is on.
void dyn_context_ready(void);
// End of a present on the context's thread: applies a pending step.
void dyn_present_tail(void);

// Applies a pending step when a present ends, however it ends.
struct DynPresentTail {
    ~DynPresentTail() { dyn_present_tail(); }
};

}  // namespace glr
