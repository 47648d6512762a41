// libFuzzer entry of the XCP master's packet handling: one whole session of
// the worker (run on the fuzzer's thread) against the tests' XCP slave over
// a scripted transport, with the input's packets (DTOs, responses, EV, SERV
// and ERR packets as a faulty slave sends them) arriving in the measuring
// loop and, when asked, before each answer of the connect and DAQ set-up.
// The input: a configuration byte (bits 0-1 identification field type,
// 2-3 time-stamp size 0/1/2/4, 4 big-endian slave, 5 XCP on CAN (8-byte
// packets, entries split), 6 packets also during the set-up, 7 ODT entry
// granularity 2), then packets, each a length byte and its bytes; length 0
// and a byte e stand for the slave's own DTOs of one sample of event e & 3.
// Oracle: no more measured values than the packets' DAQ lists hold.

#include "kyfuzzsupport.h"

#include "kytestxcpslave.h"
#include "kyxcpdata.h"
#include "kyxcpinterface.h"
#include "kyxcpitemspec.h"
#include "kyxcpworkerthread.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QVector>

namespace {

constexpr quint32 Base = 0x1000;

const QStringList& items()
{
    static const QStringList list{
        QStringLiteral("u8 UBYTE 0x1000 0"),        QStringLiteral("s16 SWORD 0x1002 0"),
        QStringLiteral("u32 ULONG 0x1004 1"),       QStringLiteral("f32 FLOAT32_IEEE 0x1008 1"),
        QStringLiteral("f64 FLOAT64_IEEE 0x1010 2"), QStringLiteral("i64 A_INT64 0x1018 2"),
        QStringLiteral("lin16 UWORD 0x1020 0"),     QStringLiteral("arr SWORD 0x1030 3 4 2")};
    return list;
}

// The description for a slave of that byte order (read once each).
A2lParser* description(bool bigEndian)
{
    const auto read = [](bool big) {
        auto* parser = new A2lParser;
        const QByteArray text =
            "ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE M \"\"\n/begin IF_DATA XCP\n"
            "/begin PROTOCOL_LAYER 0x0104 50 0 0 0 0 0 0 8 8 "
            + QByteArray(big ? "BYTE_ORDER_MSB_FIRST" : "BYTE_ORDER_MSB_LAST")
            + " ADDRESS_GRANULARITY_BYTE\n/end PROTOCOL_LAYER\n"
              "/begin DAQ DYNAMIC 16 4 0 OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_FREE "
              "IDENTIFICATION_FIELD_TYPE_ABSOLUTE GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 8 NO_OVERLOAD_INDICATION\n"
              "/begin EVENT \"e0\" \"e0\" 0 DAQ 255 1 6 0 /end EVENT\n"
              "/begin EVENT \"e1\" \"e1\" 1 DAQ 255 1 6 0 /end EVENT\n"
              "/begin EVENT \"e2\" \"e2\" 2 DAQ 255 1 6 0 /end EVENT\n"
              "/begin EVENT \"e3\" \"e3\" 3 DAQ 255 1 6 0 /end EVENT\n/end DAQ\n/end IF_DATA\n"
            + kyXcpItemsA2l(items()) + "/end MODULE\n/end PROJECT\n";
        const QString path = KyFuzz::scratchFile(big ? "-be.a2l" : "-le.a2l",
                                                 reinterpret_cast<const uint8_t*>(text.constData()),
                                                 size_t(text.size()));
        if (parser->read(path) != 0)
            qFatal("the fuzz target's description does not read");
        return parser;
    };
    static A2lParser* little = read(false);
    static A2lParser* big = read(true);
    return bigEndian ? big : little;
}

// One packet of the input, or (event >= 0) the slave's DTOs of one sample
// of that event.
struct Item
{
    QByteArray bytes;
    int event = -1;
};

// Commands go to the slave; its answers, and the input's packets, come back
// in order. Once the measurement started (START_STOP_SYNCH start), the
// input's packets are read; after the last one a receive fails, which ends
// the measuring loop, and the closing commands are answered.
class ScriptedTransport : public KyXCPInterface
{
public:
    ScriptedTransport(KyTestXcpSlave* slave, bool can, bool duringSetup, QVector<Item> items)
        : KyXCPInterface(can ? 8 : 255, can), m_slave(slave), m_duringSetup(duringSetup), m_items(std::move(items))
    {
    }
    bool open() override { return true; }
    bool close() override { return true; }
    int send(const QByteArray& packet, int) override
    {
        const QVector<QByteArray> answers = m_slave->handleCommand(packet);
        if (m_duringSetup && !m_measuring && m_next < m_items.size() && m_items.at(m_next).event < 0)
            m_pending.append(m_items.at(m_next++).bytes);
        m_pending += answers;
        if (packet.startsWith(QByteArray::fromHex("dd01")))
            m_measuring = true;
        return 0;
    }
    int receive(QByteArray& packet, qint64& timeInUs, int) override
    {
        timeInUs = ++m_time;
        while (m_pending.isEmpty() && m_measuring && m_next < m_items.size()) {
            const Item& item = m_items.at(m_next++);
            if (item.event >= 0)
                m_pending += m_slave->sampleEvent(quint16(item.event), quint64(m_time));
            else
                m_pending.append(item.bytes);
        }
        if (!m_pending.isEmpty()) {
            packet = m_pending.takeFirst();
            ++m_delivered;
            return 0;
        }
        // No answer (FREE_DAQ before CONNECT): at once, not after T1. The
        // measuring loop ends at this too; the closing commands get their
        // answers from m_pending.
        return -2;
    }
    qint64 delivered() const { return m_delivered; }

private:
    KyTestXcpSlave* m_slave;
    const bool m_duringSetup;
    QVector<Item> m_items;
    QVector<QByteArray> m_pending;
    int m_next = 0;
    bool m_measuring = false;
    qint64 m_time = 0;
    qint64 m_delivered = 0;
};

// The session on the calling thread.
class SessionHere : public KyXCPWorkerThread
{
public:
    using KyXCPWorkerThread::KyXCPWorkerThread;
    void runHere() { run(); }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    KyFuzz::silenceOnce();
    description(false);
    description(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const quint8 mode = data[0];
    KyTestXcpSlave::Config config;
    config.idFieldType = quint8((mode & 3) << 6);
    static const int timestamps[] = {0, 1, 2, 4};
    config.timestampSize = timestamps[(mode >> 2) & 3];
    config.bigEndian = mode & 0x10;
    const bool can = mode & 0x20;
    config.odtEntryGranularity = (mode & 0x80) ? 2 : 1;
    config.maxDto = can ? 8 : 64;
    QByteArray memory(64, '\0');
    for (int i = 0; i < memory.size(); ++i)
        memory[i] = char(i * 37 + 11);
    KyTestXcpSlave slave(config, Base, memory);

    QVector<Item> packets;
    size_t at = 1;
    while (at < size) {
        const int length = data[at++];
        Item item;
        if (length == 0) {
            if (at >= size)
                break;
            item.event = data[at++] & 3;
        } else {
            const int n = int(qMin<size_t>(size_t(length), size - at));
            item.bytes = QByteArray(reinterpret_cast<const char*>(data + at), n);
            at += size_t(n);
        }
        packets << item;
    }

    A2lParser* parser = description(config.bigEndian);
    KyXCPTestOwner owner(parser);
    kyXcpAddItems(owner, *parser, items());
    KyReference<ScriptedTransport> transport(new ScriptedTransport(&slave, can, mode & 0x40, packets));
    SessionHere session(transport.data(), &owner);
    session.runHere();

    qint64 values = 0;
    for (const KyReference<KyXCPData>& r : owner.records()) {
        if (r->getId() >= KyXCPData::MeasurementBase)
            ++values;
    }
    if (values > transport->delivered() * items().size())
        __builtin_trap();
    return 0;
}
