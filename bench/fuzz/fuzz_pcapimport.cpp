// libFuzzer entry of the "PCAP" session import: the input is the capture
// file, converted by the import's worker (run here on the fuzzer's thread)
// into the Ethernet log of a packet-capture source in a session of a
// project under /dev/shm. The import must keep every frame libpcap gives
// until its end or its first failure, but for those whose time a log
// cannot hold: the log written is read back frame by frame and compared
// with a pass of libpcap of its own over the same file (bytes, wire length,
// order). The log is deleted after each input; the
// import's finish() (which joins the log to the project on the GUI thread)
// is not run, so the project does not grow.

#include "kyethernetframedata.h"
#include "kyfuzzquiet.h"
#include "kyfuzzsupport.h"
#include "kypcapethernetsource.h"
#include "kypcapimportconverterthread.h"
#include "kyproject.h"
#include "kysession.h"

#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <pcap/pcap.h>

namespace {

struct Fixture
{
    QApplication* app = nullptr;
    QTemporaryDir* dir = nullptr;
    KyReference<KyProject> project;
    KyReference<KySession> session;
    KyReference<KyEthernetSource> source;
    QString sessionDir;
};

Fixture* fixture = nullptr;

class Import : public KyPcapImportConverterThread
{
public:
    using KyPcapImportConverterThread::KyPcapImportConverterThread;
    using KyPcapImportConverterThread::run;
};

struct Frame
{
    QByteArray bytes;
    int length;
};

// Every frame libpcap gives, but those whose time in microseconds from the
// first kept frame's second does not fit 64 bits (the import counts them).
QList<Frame> libpcapFrames(const QString& path)
{
    QList<Frame> frames;
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* file = pcap_open_offline(QFile::encodeName(path).constData(), error);
    if (!file)
        return frames;
    if (pcap_datalink(file) == DLT_EN10MB) {
        pcap_pkthdr* header = nullptr;
        const u_char* bytes = nullptr;
        bool first = true;
        qint64 base = 0;
        while (pcap_next_ex(file, &header, &bytes) == 1 && bytes) {
            qint64 whole = 0, at = 0, t = 0;
            if (__builtin_mul_overflow(qint64(header->ts.tv_sec), qint64(1000000), &whole)
                || __builtin_add_overflow(whole, qint64(header->ts.tv_usec), &at)
                || __builtin_sub_overflow(at, first ? whole : base, &t))
                continue;
            if (first)
                base = whole;
            first = false;
            frames << Frame{QByteArray(reinterpret_cast<const char*>(bytes), int(header->caplen)), int(header->len)};
        }
    }
    pcap_close(file);
    return frames;
}

// The frames of the log the import wrote, its files deleted.
QList<Frame> importedFrames()
{
    QList<Frame> frames;
    QDir dir(fixture->sessionDir);
    const QStringList logs = dir.entryList({QStringLiteral("*.etg")}, QDir::Files);
    if (logs.size() > 1)
        __builtin_trap();
    for (const QString& name : logs) {
        QFile index(dir.filePath(name));
        QFile data(dir.filePath(name + QStringLiteral(".data")));
        if (index.open(QIODevice::ReadOnly) && data.open(QIODevice::ReadOnly)) {
            QDataStream indexStream(&index);
            QDataStream dataStream(&data);
            for (QDataStream* s : {&indexStream, &dataStream}) {
                s->setVersion(12);
                qint64 magic = 0;
                QString text;
                *s >> magic >> text;
            }
            while (!indexStream.atEnd()) {
                KyReference<KyEthernetFrameData> frame(KyEthernetFrameData::read(indexStream, dataStream));
                if (!frame)
                    __builtin_trap();
                frames << Frame{frame->data(), frame->getPacketLength()};
            }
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
                                     + QStringLiteral("/kyfuzz-pcapimport-XXXXXX"));
    KyFuzz::removeAtExit(fixture->dir->path());
    fixture->project = new KyProject(QStringLiteral("F"), fixture->dir->path());
    fixture->session = new KySession(fixture->project->getRecordTimer());
    if (!fixture->session->createSessionSubDirectory(fixture->project.data()))
        qFatal("no session directory");
    fixture->sessionDir =
        QDir(fixture->project->getRecordDirectory()).filePath(fixture->session->getSessionSubDirectory());
    auto* source = new KyPCAPEthernetSource(QStringLiteral("<unknown>"), QStringLiteral("<unknown>"), -1);
    fixture->source = source;
    source->setObjectID(fixture->project->nextObjectID());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = KyFuzz::scratchFile(".pcap", data, size);
    {
        Import import(fixture->project.data(), path);
        import.setupImportTarget(fixture->session.data(), fixture->source.data());
        import.run();
    }
    const QList<Frame> expected = libpcapFrames(path);
    const QList<Frame> imported = importedFrames();
    if (imported.size() != expected.size())
        __builtin_trap();
    for (int i = 0; i < expected.size(); ++i) {
        if (imported.at(i).bytes != expected.at(i).bytes || imported.at(i).length != expected.at(i).length)
            __builtin_trap();
    }
    return 0;
}
