#ifndef FAKEMATLAB_H
#define FAKEMATLAB_H

// Controls of the simulated engine, beside its engine entry points. Reach
// them with dlsym on the loaded library.

#include <cstddef>

#define FAKE_MATLAB_EXPORT extern "C" __attribute__((visibility("default")))

// Arrays created and not yet destroyed (the session's own variables are
// not counted).
FAKE_MATLAB_EXPORT long fakeMatlabLiveArrays();
// The text the last engOpen got.
FAKE_MATLAB_EXPORT const char* fakeMatlabLastStartCommand();
// The working directory set by the last cd.
FAKE_MATLAB_EXPORT const char* fakeMatlabWorkingDirectory();
// The last command text engEvalString got (as bytes).
FAKE_MATLAB_EXPORT const char* fakeMatlabLastCommand();
// engOpen gives no session while `fails` is not zero.
FAKE_MATLAB_EXPORT void fakeMatlabSetOpenFails(int fails);
// engOpen takes this long before it answers.
FAKE_MATLAB_EXPORT void fakeMatlabSetOpenDelayMs(int ms);
// Writes the elements of a session variable to `path` as they are stored
// (column-major, native byte order); 0 on success.
FAKE_MATLAB_EXPORT int fakeMatlabDumpVariable(const char* name, const char* path);

#endif // FAKEMATLAB_H
