#include "mediabridgelibrary.h"

#include "kyvendorlibrary.h"
#include "kyvideoio_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QFileInfo>

#include <dlfcn.h>
#include <mutex>

namespace kyvio {

namespace {

MediaBridgeLibrary g_library;
bool g_loaded = false;
QString g_error;
std::once_flag g_once;

// The bridge's default place: the directory that holds kyvideoio itself.
QByteArray besideThisLibrary()
{
    Dl_info info {};
    if (dladdr(reinterpret_cast<void*>(&MediaBridgeLibrary::instance), &info) && info.dli_fname)
        return (QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() + QStringLiteral("/libmediabridge.so"))
            .toLocal8Bit();
    return QByteArrayLiteral("libmediabridge.so");
}

void load()
{
    KyVendorLibrary library;
    const QByteArray beside = besideThisLibrary();
    MediaBridgeLibrary& t = g_library;
    if (library.open("PELKORA_MEDIABRIDGE", {beside.constData()})) {
        library.resolve("cvCaptureInit_FFMPEG", t.cvCaptureInit_FFMPEG);
        library.resolve("cvCreateFileCapture_FFMPEG", t.cvCreateFileCapture_FFMPEG);
        library.resolve("cvStartFileCapture_FFMPEG", t.cvStartFileCapture_FFMPEG);
        library.resolve("cvReleaseCapture_FFMPEG", t.cvReleaseCapture_FFMPEG);
        library.resolve("cvSetCaptureProperty_FFMPEG", t.cvSetCaptureProperty_FFMPEG);
        library.resolve("cvGetCaptureProperty_FFMPEG", t.cvGetCaptureProperty_FFMPEG);
        library.resolve("cvGrabFrame_FFMPEG", t.cvGrabFrame_FFMPEG);
        library.resolve("cvRetrieveFrame_FFMPEG", t.cvRetrieveFrame_FFMPEG);
        library.resolve("cvCreateVideoWriter_FFMPEG", t.cvCreateVideoWriter_FFMPEG);
        library.resolve("cvReleaseVideoWriter_FFMPEG", t.cvReleaseVideoWriter_FFMPEG);
        library.resolve("cvWriteFrame_FFMPEG", t.cvWriteFrame_FFMPEG);
        library.resolve("cvRemuxVideoFile_FFMPEG", t.cvRemuxVideoFile_FFMPEG);
    }
    g_loaded = library.finish();
    if (!g_loaded) {
        g_error = library.errorText();
        qCWarning(kyVideoIo).noquote() << "The video bridge could not be loaded:" << g_error;
    }
}

} // namespace

const MediaBridgeLibrary* MediaBridgeLibrary::instance()
{
    std::call_once(g_once, load);
    return g_loaded ? &g_library : nullptr;
}

QString MediaBridgeLibrary::errorText()
{
    instance();
    return g_error;
}

} // namespace kyvio
