// Every sample DBC file (and damaged copies of the largest) read into a model
// and decoded: the full text dump of model, reading log, decoded values and
// texts must keep the SHA-256 recorded in fixtures/dbc-sample-digests.txt.
// The dump covers everything the reader fills, so that work on the reader's
// or the decoder's speed cannot change a result unnoticed.
//
// On a mismatch the dump is written next to the test program
// (<name>.dump.txt) for a diff against one made with the earlier code.
// KY_DBC_DIGESTS=<file> writes the digests of the code as built (to record
// them after a deliberate change of the model).

#include "kycanframedata.h"
#include "kydbcparsertesthelpers.h"
#include "kyj1939idtranslator.h"
#include "kytestpaths.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTextStream>
#include <QtTest/QtTest>

#include <algorithm>

namespace {

// Seventeen significant digits tell any two different doubles apart, so even a last-bit change in
// a factor or decoded value reaches the digest. For example, 0.1 is written as
// 0.10000000000000001.
QString num(double d)
{
    return QString::number(d, 'g', 17);
}

// Attributes in display order with name, kind and value.
void dumpProperties(QStringList& out, const QString& indent, const KyDBCObject* object)
{
    for (const KyReference<KyDBCProperty>& p : object->getPropertyList()) {
        // Enum values go in as plain integers, so renumbering an enum changes the digests just as
        // a changed result would.
        out << QStringLiteral("%1attr %2 id=%3 type=%4 vtype=%5 value=%6 min=%7 max=%8 index=%9")
                   .arg(indent, p->getName())
                   .arg(p->getObjectID())
                   .arg(int(p->getType()))
                   .arg(int(p->getValueType()))
                   .arg(p->getValue().toString(), p->getMinimum().toString(), p->getMaximum().toString())
                   .arg(p->getDisplayIndex());
    }
}

// Sorts the keys before joining, so the text does not depend on the iteration order of the map
// type passed in. Keys 3 and 1 give "1=...|3=..."; an empty map gives an empty text.
template <class Map>
QString sortedPairs(const Map& map)
{
    QList<typename Map::key_type> keys = map.keys();
    std::sort(keys.begin(), keys.end());
    QStringList parts;
    for (const auto& k : keys)
        parts << QStringLiteral("%1=%2").arg(k).arg(map.value(k));
    return parts.join(QLatin1Char('|'));
}

void dumpSignal(QStringList& out, const KyDBCSignal* s)
{
    // The two digits after "ieee=" are separate flags: 10 is single precision, 01 is double
    // precision and 00 is neither.
    out << QStringLiteral("  SG %1 id=%2 start=%3 bits=%4 le=%5 signed=%6 ieee=%7%8 factor=%9")
               .arg(s->getName())
               .arg(s->getObjectID())
               .arg(s->getStartBit())
               .arg(s->getNumberOfBits())
               .arg(int(s->isByteOrderLittleEndian()))
               .arg(int(s->isValueSigned()))
               .arg(int(s->isSinglePrecision()))
               .arg(int(s->isDoublePrecision()))
               .arg(num(s->getFactor()));
    // The mask is written in hexadecimal without padding; the other numbers here are decimal.
    out << QStringLiteral("    offset=%1 decimals=%2 min=%3 max=%4 mask=%5")
               .arg(num(s->getOffset()))
               .arg(s->getDecimalCount())
               .arg(num(s->getMinimum()), num(s->getMaximum()))
               .arg(s->getValueMask(), 0, 16);
    out << QStringLiteral("    unit='%1' unspecified=%2 mux=%3 muxvalue=%4 receivers=%5")
               .arg(s->getUnit())
               .arg(int(s->isUnitNotSpecified()))
               .arg(int(s->isMultiplexor()))
               .arg(s->getMultiplexerValue())
               .arg(s->getReceiverList().join(QLatin1Char(',')));
    out << QStringLiteral("    values=%1").arg(sortedPairs(s->getValueMap()));
    out << QStringLiteral("    comment='%1' long='%2'").arg(s->getComment(), s->getLongName());
    dumpProperties(out, QStringLiteral("    "), s);
}

// Payload bytes from a small linear congruential sequence seeded by the
// message and frame number: every bit pattern is fixed, most signals change.
QByteArray payload(quint32 id, int frame, int size)
{
    // The arithmetic is on unsigned 32-bit values, where overflow wraps by definition, so the same
    // id and frame number give the same bytes on every platform.
    quint32 x = id * 2654435761u + quint32(frame) * 40503u + 1u;
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // The byte is taken from bits 16 to 23 because the low bits of such a sequence repeat
        // after very few steps. The loop writes each byte, so the uninitialized array holds no
        // leftover memory when it is returned.
        bytes[i] = char(x >> 16);
    }
    // Numbers 0 and 1 replace the sequence by all zeros and all ones, which drives each signal to
    // the extremes of its raw bits.
    if (frame == 0)
        bytes.fill(char(0));
    else if (frame == 1)
        bytes.fill(char(0xFF));
    return bytes;
}

// One line per decoded value, shared by the three decoding passes so that their output can be
// compared directly. Both formatted texts are requested here, so calling this function is what
// counts as reading a value's text.
QString valueLine(const KyDBCSignalValue* v)
{
    return QStringLiteral("%1 raw=%2 '%3' '%4' t=%5 track=%6")
        .arg(num(v->getValue()))
        .arg(v->getLastRawValue())
        .arg(v->getFormatedValueNoUnit(), v->getFormatedValue())
        .arg(v->getLastUpdateTimeInUs())
        .arg(v->getTrackChangeCount());
}

// Frames 0..5 of each message decoded three ways: plain decode read after
// each frame; notifying decode with continuous update off, where frames 2 and
// 3 repeat frame 1's bytes and texts are read only after frames 0, 3 and 5
// (updates in between are never read); and a backtrace pass.
void dumpDecoding(QStringList& out, KyDBCMessage* m)
{
    // The payload is capped at 64 bytes: a message that declares 8 bytes gets 8, one that declares
    // 100 gets 64.
    const int size = int(qMin(m->getSize(), 64u));
    // Maps the frame number to the number given to payload(). Frame 0 is all zeros, frames 1 to 3
    // are all 0xFF, and frames 4 and 5 take two different stretches of the sequence.
    const int frameBytes[6] = { 0, 1, 1, 1, 4, 5 };
    // Each pass has its own value list, so the last values and change counts kept by one pass do
    // not mix with those of another.
    KyDBCSignalValueList plain = m->createValueList();
    KyDBCSignalValueList notifying = m->createValueList();
    KyDBCSignalValueList backtrace = m->createValueList();
    for (const auto& v : notifying)
        v->setContinuousUpdate(false);
    int changes = 0;
    // The counter object is the context of the connections below. It is declared after changes and
    // so destroyed before it, which cuts the connections while the integer the lambda refers to
    // still exists. The signals belong to the message and outlive this function.
    QObject counter;
    for (int i = 0; i < m->getSignalCount(); ++i)
        QObject::connect(m->getSignalByIndex(i), &KyDBCSignal::valueChanged, &counter,
                         [&changes](qulonglong, qlonglong, double, int) { ++changes; });
    for (int f = 0; f < 6; ++f) {
        const QByteArray bytes = payload(m->getMessageId(), frameBytes[f], size);
        // The frame number f is passed on as the last two arguments, so the times in the dump are
        // small fixed numbers and do not come from a clock.
        KyReference<KyCANFrameData> frame(new KyCANFrameData(
            m->getMessageId(), reinterpret_cast<const uchar*>(bytes.constData()), uint(bytes.size()), 0, f, f));
        m->parse(plain, frame.data());
        m->parse(7, notifying, frame.data());
        m->parseBacktrace(7, backtrace, 0, KyReference<KySAEData>(frame.data()));
        // The name is looked up by the position of the value, which relies on createValueList()
        // keeping the order of getSignalByIndex().
        for (int i = 0; i < plain.size(); ++i)
            out << QStringLiteral("  F%1 %2 %3").arg(f).arg(m->getSignalByIndex(i)->getName(), valueLine(plain.at(i).data()));
        if (f == 0 || f == 3 || f == 5) {
            for (int i = 0; i < notifying.size(); ++i)
                out << QStringLiteral("  N%1 %2").arg(f).arg(valueLine(notifying.at(i).data()));
        }
    }
    // The backtrace list is read only after this call, which takes the same 7 and 0 as the
    // parseBacktrace() calls in the loop. Reading it earlier would record an unfinished pass.
    m->finishBacktrace(7, backtrace, 0);
    for (int i = 0; i < backtrace.size(); ++i) {
        const KyDBCSignalValue* v = backtrace.at(i).data();
        out << QStringLiteral("  B %1 bt=%2 changed=%3").arg(valueLine(v), num(v->getBacktraceValue())).arg(v->getBacktraceValueHasChanged());
    }
    out << QStringLiteral("  changes=%1 formatted=%2").arg(changes).arg(m->formatValueList(notifying).join(QLatin1Char('|')));
}

// Builds the text that is hashed: reading log first, then the file-wide data, the nodes, and each
// message with its signals. Any change to a label, a separator or the order of lines here changes
// the digest of every sample, even when the model is the same.
QString dump(const KyParsedDBC& p)
{
    QStringList out;
    for (const QString& line : p.log)
        out << QStringLiteral("LOG ") + line;
    const KyVectorDBCComponent* c = p.component.data();
    out << QStringLiteral("VERSION '%1' BS %2 %3 %4").arg(c->getVersion()).arg(c->getBaudRate()).arg(c->getBTR1()).arg(c->getBTR2());
    out << QStringLiteral("NS ") + c->getNewSymbols().join(QLatin1Char('|'));
    out << QStringLiteral("CM '%1'").arg(c->getGlobalComment());
    const QHash<quint32, QStringList> transmitters = c->getMessageTransmitters();
    QList<quint32> ids = transmitters.keys();
    // The iteration order of a QHash can differ from one run to the next, so the ids are sorted
    // before they are written.
    std::sort(ids.begin(), ids.end());
    for (quint32 id : ids)
        out << QStringLiteral("BO_TX_BU %1 %2").arg(id).arg(transmitters.value(id).join(QLatin1Char(',')));
    for (const auto& ev : c->getEnvironmentVariables()) {
        out << QStringLiteral("EV %1 %2 [%3|%4] '%5' %6 %7 %8 %9")
                   .arg(ev.name)
                   .arg(ev.type)
                   .arg(num(double(ev.minimum)), num(double(ev.maximum)), ev.unit, num(ev.initialValue))
                   .arg(ev.id)
                   .arg(ev.accessType, ev.accessNodes.join(QLatin1Char(',')))
            + QStringLiteral(" '") + ev.comment + QLatin1Char('\'');
    }
    for (const auto& def : c->getAttributeDefinitions()) {
        // The type name stands before the default value so that a number 5 and a text "5" give
        // different lines. An invalid variant has no type name and is written as "-".
        out << QStringLiteral("BA_DEF %1 %2 %3 [%4|%5] %6 default=%7/%8")
                   .arg(int(def.objectType))
                   .arg(def.name)
                   .arg(def.valueType)
                   .arg(num(def.minimum), num(def.maximum), def.enumValues.join(QLatin1Char(',')))
                   .arg(def.defaultValue.typeName() ? def.defaultValue.typeName() : "-", def.defaultValue.toString());
    }
    KyCANDBC* db = p.dbc();
    // Writes 1 only if the translator is a KyJ1939IdTranslator; another translator, or none at
    // all, gives 0.
    out << QStringLiteral("DB j1939=%1").arg(int(dynamic_cast<const KyJ1939IdTranslator*>(db->getTranslator()) != nullptr));
    dumpProperties(out, QStringLiteral(" "), db);
    for (const KyReference<KyDBCNetworkNode>& node : db->getNetworkNodes()) {
        out << QStringLiteral("BU %1 id=%2 comment='%3'").arg(node->getName()).arg(node->getObjectID()).arg(node->getComment());
        dumpProperties(out, QStringLiteral("  "), node.data());
    }
    for (const QVariant& v : db->getMessages()) {
        // Each variant must hold exactly a KyDBCMessage pointer. For any other content value()
        // returns null, and the next statement would dereference it.
        KyDBCMessage* m = v.value<KyDBCMessage*>();
        out << QStringLiteral("BO %1 %2 id=%3 size=%4 sender='%5' receiver='%6' format='%7' mux='%8'")
                   .arg(m->getMessageId())
                   .arg(m->getName())
                   .arg(m->getObjectID())
                   .arg(m->getSize())
                   .arg(m->getSender(), m->getReceiver(), m->getSenderReceiverFormat(),
                        m->getMultiplexorSignal() ? m->getMultiplexorSignal()->getName() : QString());
        out << QStringLiteral("  comment='%1' long='%2'").arg(m->getComment(), m->getLongName());
        dumpProperties(out, QStringLiteral("  "), m);
        for (const KyReference<KyDBCSignal>& s : m->getSignalVector())
            dumpSignal(out, s.data());
        // Decoding runs after the message's own description has been written, so nothing it
        // changes in the message or its signals can show up in those lines.
        dumpDecoding(out, m);
    }
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The largest sample with every seventh line after the header cut in half
// and every thirteenth line's first quote removed: many statements fail,
// many scans for ";" run on, and the log's texts and line numbers show it.
QByteArray damaged(const QByteArray& text)
{
    // The number of lines stays the same, so line numbers in the log still refer to the sample.
    // Indexes count from 0 and start at 60: index 66 (66 % 7 = 3) is cut in half, index 70 (70 %
    // 13 = 5) loses its first quote, and index 122, which meets both conditions, is only cut.
    QList<QByteArray> lines = text.split('\n');
    for (int i = 60; i < lines.size(); ++i) {
        if (i % 7 == 3)
            lines[i].truncate(lines[i].size() / 2);
        else if (i % 13 == 5 && lines[i].indexOf('"') >= 0)
            lines[i].remove(lines[i].indexOf('"'), 1);
    }
    return lines.join('\n');
}

// Reads lines of the form "row digest". Lines that do not split into exactly two parts at single
// spaces are skipped, so a sample's file name must not contain a space. If a row occurs twice, the
// later line wins. A file that cannot be opened gives an empty table, and each row then fails with
// "none" as its recorded digest.
QHash<QString, QString> readDigests(const QString& path)
{
    QHash<QString, QString> digests;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return digests;
    while (!file.atEnd()) {
        const QList<QByteArray> parts = file.readLine().trimmed().split(' ');
        if (parts.size() == 2)
            digests.insert(QString::fromUtf8(parts.at(0)), QString::fromLatin1(parts.at(1)));
    }
    return digests;
}

} // namespace

// One test row per sample. Qt Test runs sampleFile_data() before the rows, and that is where
// m_digests is filled for sampleFile() to look up.
class TestKyDBCSampleDump : public QObject
{
    Q_OBJECT

private slots:
    void sampleFile_data();
    void sampleFile();

private:
    QHash<QString, QString> m_digests;
};

void TestKyDBCSampleDump::sampleFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("damage");

    const QString fixture = kyTestSourceDir() + QStringLiteral("/lib/kydbc/fixtures/dbc-sample-digests.txt");
    m_digests = readDigests(fixture);
    const QDir dir(kyTestDataDir() + QStringLiteral("/dbc/opendbc"));
    // QDir::Size sorts the largest file first, and the damaged row relies on this. A new sample
    // that becomes the largest changes the name of that row, which then needs its own recorded
    // digest.
    const QFileInfoList files = dir.entryInfoList({ QStringLiteral("*.dbc") }, QDir::Files, QDir::Size);
    if (files.isEmpty()) {
        // A path with "*" in it makes sampleFile() fail at opening the file. Without this row a
        // missing sample directory would leave nothing to test.
        QTest::newRow("missing samples") << dir.filePath(QStringLiteral("*.dbc")) << false;
        return;
    }
    for (const QFileInfo& info : files)
        QTest::newRow(qPrintable(info.fileName())) << info.filePath() << false;
    QTest::newRow(qPrintable(QStringLiteral("damaged-") + files.first().fileName())) << files.first().filePath() << true;
}

void TestKyDBCSampleDump::sampleFile()
{
    QFETCH(QString, path);
    QFETCH(bool, damage);

    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(QStringLiteral("missing sample: ") + path));
    const QByteArray text = damage ? damaged(file.readAll()) : file.readAll();
    const KyParsedDBC parsed = kyParseDBC(text);
    // Keeps an empty model from being recorded or compared as if it were a valid result.
    QVERIFY(parsed.messageCount() > 0);
    const QByteArray content = dump(parsed).toUtf8();
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
    // The row name is the key in the digest file: the file name, or the file name with "damaged-"
    // in front.
    const QString row = QString::fromUtf8(QTest::currentDataTag());

    const QString record = qEnvironmentVariable("KY_DBC_DIGESTS");
    if (!record.isEmpty()) {
        QFile out(record);
        // Each row opens the file anew and appends one line, so a single run collects all rows.
        // Lines of an earlier run stay in front, and readDigests() takes the later ones.
        QVERIFY(out.open(QIODevice::Append | QIODevice::Text));
        out.write((row + QLatin1Char(' ') + digest + QLatin1Char('\n')).toUtf8());
        // Ends the row as skipped, so a recording run does not count as a passed comparison.
        QSKIP("digest recorded");
    }

    const QString want = m_digests.value(row);
    if (digest != want) {
        // The dump has to be written before QFAIL, because that macro returns from the function.
        QFile out(QCoreApplication::applicationDirPath() + QLatin1Char('/') + row + QStringLiteral(".dump.txt"));
        if (out.open(QIODevice::WriteOnly))
            out.write(content);
        QFAIL(qPrintable(QStringLiteral("%1: digest %2, recorded %3; dump written to %4")
                             .arg(row, digest, want.isEmpty() ? QStringLiteral("none") : want, out.fileName())));
    }
}

QTEST_MAIN(TestKyDBCSampleDump)
#include "tst_kydbcsampledump.moc"
