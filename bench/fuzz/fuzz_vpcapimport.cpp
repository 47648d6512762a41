// libFuzzer entry of the VPcap session import: the input is the capture
// file, converted by the import's worker (run here on the fuzzer's thread)
// into the CAN and FlexRay logs of a session of a project under /dev/shm.
// The project holds a CAN and a FlexRay source for channels 0 to 3, which
// the import finds; a packet of another channel makes the import create a
// source for it, as for a capture of a new channel (the sources it makes
// are dropped with it: finish() is not run). Every log written must read
// back whole, frames of at
// most 8 (CAN) or 254 (FlexRay) data bytes, and there are never more frames
// than packets. The logs are deleted after each input; the import's
// finish() (which joins them to the project on the GUI thread) is not run,
// so the project does not grow.

#include "kycanframedata.h"
#include "kycansource.h"
#include "kyflexrayframedata.h"
#include "kyflexraysource.h"
#include "kyfuzzquiet.h"
#include "kyfuzzsupport.h"
#include "kyproject.h"
#include "kysession.h"
#include "kyvpcapimportconverterthread.h"

#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

namespace {

struct Fixture
{
    QApplication* app = nullptr;
    QTemporaryDir* dir = nullptr;
    KyReference<KyProject> project;
    KyReference<KySession> session;
    QString sessionDir;
};

Fixture* fixture = nullptr;

class Import : public KyVPcapImportConverterThread
{
public:
    using KyVPcapImportConverterThread::KyVPcapImportConverterThread;
    using KyVPcapImportConverterThread::run;
};

// Frames of every log written, the files deleted.
qint64 importedFrames()
{
    qint64 frames = 0;
    QDir dir(fixture->sessionDir);
    for (const QString& name : dir.entryList({QStringLiteral("*.clg"), QStringLiteral("*.frg")}, QDir::Files)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            __builtin_trap();
        QDataStream stream(&file);
        stream.setByteOrder(QDataStream::BigEndian);
        quint64 magic = 0;
        QString text;
        stream >> magic >> text;
        const bool flexRay = name.endsWith(QLatin1String(".frg"));
        if (magic != (flexRay ? KyFlexRaySource::LogMagic : KyCANSource::LogMagic))
            __builtin_trap();
        while (!stream.atEnd()) {
            if (flexRay) {
                KyReference<KyFlexRayFrameData> frame(KyFlexRayFrameData::read(stream));
                if (!frame || frame->toByteArray().size() > 254)
                    __builtin_trap();
            } else {
                KyReference<KyCANFrameData> frame(KyCANFrameData::read(stream));
                if (!frame || frame->toByteArray().size() > 8)
                    __builtin_trap();
            }
            ++frames;
        }
    }
    for (const QString& name : dir.entryList(QDir::Files))
        dir.remove(name);
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    KyFuzz::quietOnce();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    fixture = new Fixture;
    fixture->app = new QApplication(*argc, *argv);
    fixture->dir = new QTemporaryDir((QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                                                 : QDir::tempPath())
                                     + QStringLiteral("/kyfuzz-vpcapimport-XXXXXX"));
    KyFuzz::removeAtExit(fixture->dir->path());
    fixture->project = new KyProject(QStringLiteral("F"), fixture->dir->path());
    for (int channel = 0; channel < 4; ++channel) {
        KyReference<KyCANSource> can(new KyCANSource(nullptr, channel, fixture->project.data()));
        can->setObjectID(fixture->project->nextObjectID());
        fixture->project->addDataSource(can.data());
        KyReference<KyFlexRaySource> flexRay(new KyFlexRaySource(nullptr, channel, fixture->project.data()));
        flexRay->setObjectID(fixture->project->nextObjectID());
        fixture->project->addDataSource(flexRay.data());
    }
    fixture->session = new KySession(fixture->project->getRecordTimer());
    if (!fixture->session->createSessionSubDirectory(fixture->project.data()))
        qFatal("no session directory");
    fixture->sessionDir =
        QDir(fixture->project->getRecordDirectory()).filePath(fixture->session->getSessionSubDirectory());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = KyFuzz::scratchFile(".vpcap", data, size);
    qint64 packets = 0;
    {
        Import import(fixture->project.data(), path, fixture->session.data(), false, 0);
        import.prepare();
        import.run();
        packets = import.packetCount();
    }
    if (importedFrames() > packets)
        __builtin_trap();
    return 0;
}
