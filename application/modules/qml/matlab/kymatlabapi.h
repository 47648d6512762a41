#ifndef KYMATLABAPI_H
#define KYMATLABAPI_H

// The part of the MATLAB Engine and matrix C API the bridge uses, declared
// here and taken at run time from the engine library named in the
// installation settings ("MatlabEngineLibrary"; the environment variable
// PELKORA_MATLAB_ENGINE overrides it). Sizes are pointer-sized; elements are
// stored column-major (first index fastest).

#include <QtCore/QString>

#include <cstddef>

extern "C" {
typedef struct KyMatlabEngineHandle KyMatlabEngineHandle; // opaque Engine
typedef struct KyMatlabArray KyMatlabArray;               // opaque mxArray
}

// Class ids as the engine numbers them.
enum KyMatlabClassId {
    KyMxUnknown = 0,
    KyMxCell = 1,
    KyMxStruct = 2,
    KyMxLogical = 3,
    KyMxChar = 4,
    KyMxVoid = 5,
    KyMxDouble = 6,
    KyMxSingle = 7,
    KyMxInt8 = 8,
    KyMxUInt8 = 9,
    KyMxInt16 = 10,
    KyMxUInt16 = 11,
    KyMxInt32 = 12,
    KyMxUInt32 = 13,
    KyMxInt64 = 14,
    KyMxUInt64 = 15,
    KyMxFunction = 16
};
enum KyMatlabComplexity { KyMxReal = 0, KyMxComplex = 1 };

struct KyMatlabApi
{
    KyMatlabEngineHandle* (*engOpen)(const char* startCommand) = nullptr;
    int (*engOutputBuffer)(KyMatlabEngineHandle* engine, char* buffer, int size) = nullptr;
    int (*engEvalString)(KyMatlabEngineHandle* engine, const char* command) = nullptr;
    int (*engPutVariable)(KyMatlabEngineHandle* engine, const char* name, const KyMatlabArray* array) = nullptr;
    KyMatlabArray* (*engGetVariable)(KyMatlabEngineHandle* engine, const char* name) = nullptr;
    int (*engClose)(KyMatlabEngineHandle* engine) = nullptr;
    KyMatlabArray* (*mxCreateNumericArray)(size_t ndim, const size_t* dims, int classId, int complexity) = nullptr;
    void* (*mxGetData)(const KyMatlabArray* array) = nullptr;
    int (*mxGetClassID)(const KyMatlabArray* array) = nullptr;
    size_t (*mxGetNumberOfDimensions)(const KyMatlabArray* array) = nullptr;
    const size_t* (*mxGetDimensions)(const KyMatlabArray* array) = nullptr;
    void (*mxDestroyArray)(KyMatlabArray* array) = nullptr;
};

// The entry points, loaded on the first call (any thread; guarded). Null
// when the library is not named, does not load or lacks an entry point;
// `error` then gets the reason. A library that loaded stays loaded.
const KyMatlabApi* kyMatlabApi(QString* error = nullptr);

// True when every character of `text` is Latin-1 (the engine's text
// encoding); other texts are refused rather than altered.
bool kyMatlabIsLatin1(const QString& text);

#endif // KYMATLABAPI_H
