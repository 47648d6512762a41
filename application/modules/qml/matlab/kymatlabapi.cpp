/*
 * Loads the MATLAB engine library on demand and hands out one process-wide table of its functions.
 * One mutex covers the whole load, so threads calling at the same time cannot fill the table
 * twice. After a success the table is no longer written, so callers may use it without the lock.
 */
#include "kymatlabapi.h"

#include "kyglobalsettings.h"
#include "kyvendorlibrary.h"

#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>

namespace {
QMutex g_apiMutex;
KyMatlabApi g_api;
bool g_loaded = false;
} // namespace

const KyMatlabApi* kyMatlabApi(QString* error)
{
    QMutexLocker lock(&g_apiMutex);
    // Only success is remembered; after a failure the next call tries again.
    if (g_loaded)
        return &g_api;
    QByteArray fileName;
    KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance();
    if (settings)
        fileName = settings->getString("MatlabEngineLibrary").toLocal8Bit();
    KyVendorLibrary library;
    // An empty default name makes dlopen return the program itself, which
    // has no engine entry points: the open then fails by name.
    const char* defaultName = fileName.isEmpty() ? "libeng.so" : fileName.constData();
    if (library.open("PELKORA_MATLAB_ENGINE", {defaultName})) {
        library.resolve("engOpen", g_api.engOpen);
        library.resolve("engOutputBuffer", g_api.engOutputBuffer);
        library.resolve("engEvalString", g_api.engEvalString);
        library.resolve("engPutVariable", g_api.engPutVariable);
        library.resolve("engGetVariable", g_api.engGetVariable);
        library.resolve("engClose", g_api.engClose);
        library.resolve("mxCreateNumericArray", g_api.mxCreateNumericArray);
        library.resolve("mxGetData", g_api.mxGetData);
        library.resolve("mxGetClassID", g_api.mxGetClassID);
        library.resolve("mxGetNumberOfDimensions", g_api.mxGetNumberOfDimensions);
        library.resolve("mxGetDimensions", g_api.mxGetDimensions);
        library.resolve("mxDestroyArray", g_api.mxDestroyArray);
    }
    // Single lookups are not checked above; finish() gives the verdict for all, and a partly
    // filled table is never handed out.
    if (!library.finish()) {
        if (error)
            *error = library.errorText();
        return nullptr;
    }
    g_loaded = true;
    return &g_api;
}

// Tests UTF-16 units: U+00E9 passes, U+20AC fails, and an empty text passes.
bool kyMatlabIsLatin1(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() > 0xFF)
            return false;
    return true;
}
