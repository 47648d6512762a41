#ifndef KYCANTESTIMPORTFIXTURE_H
#define KYCANTESTIMPORTFIXTURE_H

// Base of the test classes that import CAN log files (ASC, BLF) into
// sessions: the project "P" in a new temporary directory with its log
// messages, the importer of a suffix, the stored records of the log data
// files an import wrote, and their comparison with python-can's reading.
// Main thread only.
//
//     void init() { QVERIFY(initImport()); }
//     void cleanup() { cleanupImport(); }

#include "kycanfdframedata.h"
#include "kycanfdsource.h"
#include "kycanframedata.h"
#include "kycansource.h"
#include "kycantestrecord.h"
#include "kyglobalimporterfactory.h"
#include "kylogdatafile.h"
#include "kysession.h"
#include "kytestproject.h"

#include <QtCore/QDataStream>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <functional>

class KyTestCANImportFixture : public QObject
{
protected:
    // One stored record; time in µs from the session's start.
    using Record = KyTestCANRecord;

    // The registered session importer for files with this suffix.
    static KyGlobalImporter* importerFor(const QString& suffix)
    {
        for (const KyReference<KyGlobalImporter>& i : KyGlobalImporterFactory::instance()->getImporterList()) {
            if (i->getFileSuffix() == suffix)
                return i.data();
        }
        return nullptr;
    }

    // Creates the directory and the project (its files under "project")
    // and collects the project's log messages in m_log.
    bool initImport()
    {
        m_dir = new QTemporaryDir;
        if (!m_dir->isValid())
            return false;
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->filePath(QStringLiteral("project")));
        connect(m_project.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
        return true;
    }
    void cleanupImport()
    {
        m_project.reset();
        delete m_dir;
        m_dir = nullptr;
        m_log.clear();
    }

    // Writes bytes to a file in the temporary directory; its path, empty
    // when it cannot be written.
    QString writeFile(const QString& name, const QByteArray& text)
    {
        const QString path = m_dir->filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(text);
        return path;
    }

    // Every record of a log data file, statistics included; the magic and
    // header text are checked.
    static QList<Record> readLog(KyLogDataFile* file, QString* header = nullptr)
    {
        QList<Record> records;
        QFile f(file->getPathAndFileName());
        if (!f.open(QIODevice::ReadOnly))
            return records;
        QDataStream s(&f);
        s.setByteOrder(QDataStream::BigEndian);
        quint64 magic = 0;
        QString text;
        s >> magic >> text;
        if (header)
            *header = text;
        const bool fd = file->getSuffix() == QLatin1String("cfd");
        if (magic != (fd ? KyCANFDSource::LogMagic : KyCANSource::LogMagic))
            return records;
        const int channel = file->getSource()->property("device").toInt();
        while (!s.atEnd()) {
            const KyReference<KyData> r = fd ? KyReference<KyData>(KyCANFDFrameData::read(s))
                                             : KyReference<KyData>(KyCANFrameData::read(s));
            if (!r)
                break;
            records << Record::of(channel, fd, r.data());
        }
        return records;
    }

    // The frames among records, statistics left out.
    static QList<Record> frames(const QList<Record>& records)
    {
        QList<Record> out;
        for (const Record& r : records) {
            if (!(r.flags & 0x10000))
                out << r;
        }
        return out;
    }

    KySession* lastSession() const
    {
        const auto sessions = m_project->getAllSessionList();
        return sessions.isEmpty() ? nullptr : sessions.last().data();
    }

    // Compares the frames of the last session with python-can's reading;
    // the number compared, -1 (with a warning) on a difference. timeOf gives
    // an entry's time in µs from the session's start. presentBytes >= 0:
    // the stored frames hold only that many data bytes and only those are
    // compared.
    int compareFramesWithPython(const QJsonArray& expected, const std::function<qint64(const QJsonObject&)>& timeOf,
                                int presentBytes = -1)
    {
#define CHECK(a, b) do { if (!((a) == (b))) { qWarning("%s differs at %lld", #a, qint64(r.time)); return -1; } } while (0)
        QList<Record> got;
        if (KySession* session = lastSession()) {
            for (const KyReference<KyLogDataFile>& f : session->getLogDataFileList())
                got << frames(readLog(f.data()));
        }
        std::stable_sort(got.begin(), got.end(), [](const Record& a, const Record& b) { return a.time < b.time; });
        int j = 0;
        for (const QJsonValue& v : expected) {
            const QJsonObject e = v.toObject();
            // A classic line with a DLC above 8 is no frame of the format.
            if (!e.value(QStringLiteral("fd")).toBool() && e.value(QStringLiteral("dlc")).toInt() > 8)
                continue;
            const qint64 time = timeOf(e);
            const int channel = e.value(QStringLiteral("ch")).toInt();
            auto it = std::find_if(got.begin(), got.end(), [&](const Record& r) {
                return r.time == time && r.channel == channel;
            });
            if (it == got.end()) { qWarning("missing frame at %lld on %d", time, channel); return -1; }
            const Record r = *it;
            got.erase(it);
            ++j;
            const bool err = e.value(QStringLiteral("err")).toBool();
            CHECK(bool(r.flags & 0x20), err);
            CHECK(bool(r.flags & 0x40), !e.value(QStringLiteral("rx")).toBool());
            const bool fd = e.value(QStringLiteral("fd")).toBool();
            CHECK(r.fd, fd);
            // The CAN FD flag. python-can 4.1 reads every CANFD line of an
            // ASC file as CAN FD; for the remote and error frames of such
            // lines the EDL bit of the flags column decides, which python-can
            // does not read.
            if (!fd || !(err || e.value(QStringLiteral("rtr")).toBool()))
                CHECK(bool(r.flags & 0x80000), fd);
            // The device time is the log's own time stamp.
            CHECK(r.deviceTime, time);
            if (err)
                continue;
            CHECK(r.id, uint(e.value(QStringLiteral("id")).toInt()));
            CHECK(bool(r.flags & 0x4), e.value(QStringLiteral("ext")).toBool());
            CHECK(bool(r.flags & 0x1), e.value(QStringLiteral("rtr")).toBool());
            CHECK(bool(r.flags & 0x100000), e.value(QStringLiteral("brs")).toBool());
            CHECK(bool(r.flags & 0x200000), e.value(QStringLiteral("esi")).toBool());
            const QString data = e.value(QStringLiteral("data")).toString();
            if (presentBytes >= 0) {
                CHECK(r.data.size(), presentBytes);
                CHECK(QString::fromLatin1(r.data.toHex()), data.left(2 * presentBytes));
                continue;
            }
            CHECK(r.data.size(), e.value(QStringLiteral("dlc")).toInt());
            if (!(r.flags & 0x1))
                CHECK(QString::fromLatin1(r.data.toHex()), data);
        }
        if (!got.isEmpty()) { qWarning("%d frames python-can does not read", int(got.size())); return -1; }
        return j;
#undef CHECK
    }

    QTemporaryDir* m_dir = nullptr;
    KyReference<KyTestProject> m_project;
    QStringList m_log;
};

#endif // KYCANTESTIMPORTFIXTURE_H
