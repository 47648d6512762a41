#ifndef KYXCPVIEWFIXTURE_H
#define KYXCPVIEWFIXTURE_H

// A project with an XCP source on a UDP socket source towards the test slave
// on 127.0.0.1, its A2L description (below) and its memory image holding the
// slave's memory, and the XCP characteristic view plug-in loaded from
// plugins/presenter. Main thread; the slave server and the XCP worker run on
// their own threads.
//
// The slave's memory at Base: the little-endian UWORD at Base + 2 k holds
// 10 + 3 k. CM_Lin is phys = 0.5 raw + 1 with "%6.2"; CM_OnOff the table
// 0 "Off", 1 "On"; Sw, Gain and Lim hold other values (below). The slave's
// memory reaches on to the end of the Wide segment (0x30000), zero behind
// Base + MemorySize as the image is.

#include "a2lmemsegment.h"
#include "a2lparser.h"
#include "kypresenterfactory.h"
#include "kyglobalsettings.h"
#include "kyproject.h"
#include "kysinglesourcepresenterdescriptor.h"
#include "kytcpsocketsource.h"
#include "kytestproject.h"
#include "kytestrecording.h"
#include "kytestxcpslave.h"
#include "kytestxcpslaveserver.h"
#include "kyudpsocketsource.h"
#include "kyxcpcharacteristicsource.h"
#include "kyxcpcharacteristicviewpresenter.h"
#include "kyxcpsource.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtTest/QtTest>

#include <memory>

namespace kyxcpview {

constexpr quint32 Base = 0x1000;
constexpr int MemorySize = 0x100;
constexpr quint32 WideBase = 0x10000;
constexpr quint32 SlaveEnd = 0x30000;

inline QByteArray a2lText()
{
    return "ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE M \"\"\n"
           "/begin MOD_COMMON \"\" BYTE_ORDER MSB_LAST /end MOD_COMMON\n"
           "/begin MOD_PAR \"\"\n/begin MEMORY_SEGMENT Cal \"\" DATA FLASH INTERN 0x1000 0x100 -1 -1 -1 -1 -1 "
           "/end MEMORY_SEGMENT\n"
           "/begin MEMORY_SEGMENT Big \"\" DATA FLASH INTERN 0x2000 0x2000 -1 -1 -1 -1 -1 /end MEMORY_SEGMENT\n"
           "/begin MEMORY_SEGMENT Wide \"\" DATA FLASH INTERN 0x10000 0x20000 -1 -1 -1 -1 -1 /end MEMORY_SEGMENT\n"
           "/end MOD_PAR\n"
           "/begin IF_DATA XCP\n/begin PROTOCOL_LAYER 0x0104 1000 0 0 0 0 0 0 8 8 BYTE_ORDER_MSB_LAST "
           "ADDRESS_GRANULARITY_BYTE\n/end PROTOCOL_LAYER\n"
           "/begin DAQ DYNAMIC 16 1 0 OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_FREE "
           "IDENTIFICATION_FIELD_TYPE_ABSOLUTE GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 8 NO_OVERLOAD_INDICATION\n"
           "/begin EVENT \"e0\" \"e0\" 0 DAQ 255 1 6 0 /end EVENT\n/end DAQ\n/end IF_DATA\n"
           "/begin COMPU_METHOD CM_Lin \"\" LINEAR \"%6.2\" \"\" COEFFS_LINEAR 0.5 1 /end COMPU_METHOD\n"
           "/begin COMPU_METHOD CM_OnOff \"\" TAB_VERB \"%4\" \"\" COMPU_TAB_REF VT_OnOff /end COMPU_METHOD\n"
           "/begin COMPU_VTAB VT_OnOff \"\" TAB_VERB 2 0 \"Off\" 1 \"On\" DEFAULT_VALUE \"unknown\" /end COMPU_VTAB\n"
           "/begin RECORD_LAYOUT RL_UW FNC_VALUES 1 UWORD ROW_DIR DIRECT /end RECORD_LAYOUT\n"
           "/begin RECORD_LAYOUT RL_F32 FNC_VALUES 1 FLOAT32_IEEE ROW_DIR DIRECT /end RECORD_LAYOUT\n"
           "/begin RECORD_LAYOUT RL_UB FNC_VALUES 1 UBYTE ROW_DIR DIRECT /end RECORD_LAYOUT\n"
           "/begin RECORD_LAYOUT RL_SW FNC_VALUES 1 SWORD ROW_DIR DIRECT /end RECORD_LAYOUT\n"
           // 5 points 0, 10, ... 40; elements at Base.
           "/begin CHARACTERISTIC Curve \"a curve\" CURVE 0x1000 RL_UW 0 CM_Lin 0 1000\n"
           "/begin AXIS_DESCR FIX_AXIS NO_INPUT_QUANTITY NO_COMPU_METHOD 5 0 40 FIX_AXIS_PAR_DIST 0 10 5 "
           "/end AXIS_DESCR\n/end CHARACTERISTIC\n"
           // X 4 points, Y 3 points; (x, y) at Base + 0x10 + 2 (x + 4 y).
           "/begin CHARACTERISTIC Map \"a map\" MAP 0x1010 RL_UW 0 CM_Lin 0 1000\n"
           "/begin AXIS_DESCR FIX_AXIS NO_INPUT_QUANTITY NO_COMPU_METHOD 4 0 3 FIX_AXIS_PAR_DIST 0 1 4 "
           "/end AXIS_DESCR\n"
           "/begin AXIS_DESCR FIX_AXIS NO_INPUT_QUANTITY NO_COMPU_METHOD 3 0 200 FIX_AXIS_PAR_DIST 100 50 3 "
           "/end AXIS_DESCR\n/end CHARACTERISTIC\n"
           // (x, y, z) at Base + 0x30 + 2 (x + 2 (y + 2 z)).
           "/begin CHARACTERISTIC Blk \"a block\" VAL_BLK 0x1030 RL_UW 0 CM_Lin 0 1000 MATRIX_DIM 2 2 2 "
           "/end CHARACTERISTIC\n"
           "/begin CHARACTERISTIC Sw \"a switch\" VALUE 0x1040 RL_UW 0 CM_OnOff 0 1 /end CHARACTERISTIC\n"
           "/begin CHARACTERISTIC Gain \"a gain\" VALUE 0x1042 RL_UW 0 CM_Lin 0 40 STEP_SIZE 2.5 /end CHARACTERISTIC\n"
           "/begin CHARACTERISTIC Lim \"near its limit\" VALUE 0x1044 RL_UW 0 CM_Lin 0 40 /end CHARACTERISTIC\n"
           "/begin CHARACTERISTIC Fv \"a float\" VALUE 0x1050 RL_F32 0 NO_COMPU_METHOD -10 40 /end CHARACTERISTIC\n"
           // 3 points; the values the chart tests write (zero in the slave).
           "/begin CHARACTERISTIC Curve3 \"three points\" CURVE 0x1070 RL_SW 0 CM_Lin -100 100\n"
           "/begin AXIS_DESCR FIX_AXIS NO_INPUT_QUANTITY NO_COMPU_METHOD 3 0 2 FIX_AXIS_PAR_DIST 0 1 3 "
           "/end AXIS_DESCR\n/end CHARACTERISTIC\n"
           // 64 x 64 for the benchmark, in a segment of its own.
           "/begin CHARACTERISTIC Map64 \"a big map\" MAP 0x2000 RL_UW 0 CM_Lin 0 40000\n"
           "/begin AXIS_DESCR FIX_AXIS NO_INPUT_QUANTITY NO_COMPU_METHOD 64 0 63 FIX_AXIS_PAR_DIST 0 1 64 "
           "/end AXIS_DESCR\n"
           "/begin AXIS_DESCR FIX_AXIS NO_INPUT_QUANTITY NO_COMPU_METHOD 64 0 63 FIX_AXIS_PAR_DIST 0 1 64 "
           "/end AXIS_DESCR\n/end CHARACTERISTIC\n"
           // Curves of 4,096, 16,384 and 65,535 points over one 128 KB
           // segment (UWORD, raw = phys), for the benchmark and for the views'
           // handling of more points than a chart has pixels.
           "/begin CHARACTERISTIC Curve4096 \"4096 points\" CURVE 0x10000 RL_UW 0 NO_COMPU_METHOD 0 65535\n"
           "/begin AXIS_DESCR FIX_AXIS NO_INPUT_QUANTITY NO_COMPU_METHOD 4096 0 4095 FIX_AXIS_PAR_DIST 0 1 4096 "
           "/end AXIS_DESCR\n/end CHARACTERISTIC\n"
           "/begin CHARACTERISTIC Curve16384 \"16384 points\" CURVE 0x10000 RL_UW 0 NO_COMPU_METHOD 0 65535\n"
           "/begin AXIS_DESCR FIX_AXIS NO_INPUT_QUANTITY NO_COMPU_METHOD 16384 0 16383 FIX_AXIS_PAR_DIST 0 1 16384 "
           "/end AXIS_DESCR\n/end CHARACTERISTIC\n"
           "/begin CHARACTERISTIC Curve65535 \"65535 points\" CURVE 0x10000 RL_UW 0 NO_COMPU_METHOD 0 65535\n"
           "/begin AXIS_DESCR FIX_AXIS NO_INPUT_QUANTITY NO_COMPU_METHOD 65535 0 65534 FIX_AXIS_PAR_DIST 0 1 65535 "
           "/end AXIS_DESCR\n/end CHARACTERISTIC\n"
           "/begin CHARACTERISTIC Txt \"a text\" ASCII 0x1060 RL_UB 0 NO_COMPU_METHOD 0 255 NUMBER 4 "
           "/end CHARACTERISTIC\n"
           // 900 million values: too many for a table.
           "/begin CHARACTERISTIC HugeBlk \"too big\" VAL_BLK 0x1000 RL_UB 0 NO_COMPU_METHOD 0 255 "
           "MATRIX_DIM 30000 30000 1 /end CHARACTERISTIC\n"
           "/end MODULE\n/end PROJECT\n";
}

inline QByteArray slaveMemory()
{
    QByteArray memory(MemorySize, '\0');
    for (int k = 0; k < 0x30; ++k)
        qToLittleEndian<quint16>(quint16(10 + 3 * k), memory.data() + 2 * k);
    // Sw: raw 1 ("On"); Gain and Lim: raw 77, phys 39.5 below their upper
    // limit 40.
    qToLittleEndian<quint16>(1, memory.data() + 0x40);
    qToLittleEndian<quint16>(77, memory.data() + 0x42);
    qToLittleEndian<quint16>(77, memory.data() + 0x44);
    qToLittleEndian<float>(2.0f, memory.data() + 0x50);
    memory.replace(0x60, 4, "ABCD");
    return memory;
}

inline quint16 rawAt(const QByteArray& memory, quint32 address)
{
    return qFromLittleEndian<quint16>(memory.constData() + (address - Base));
}

// The cell text of a CM_Lin element, computed from the raw value.
inline QString linText(quint16 raw)
{
    return QString::asprintf("%6.2f", 0.5 * raw + 1);
}

class Fixture
{
public:
    std::unique_ptr<QTemporaryDir> dir;
    KyReference<KyTestProject> project;
    std::unique_ptr<KyTestXcpSlave> slave;
    std::unique_ptr<KyTestXcpSlaveServer> server;
    KyReference<KyXCPSource> xcp;

    static KySingleSourcePresenterDescriptor* descriptor()
    {
        return qobject_cast<KySingleSourcePresenterDescriptor*>(
            KyPresenterFactory::instance()->getDescriptor(QStringLiteral("xcp-characteristic-view")));
    }

    // Loads the plug-in and registers its commands (into settings of a
    // temporary folder) and QML type once.
    static bool loadPlugin()
    {
        static QTemporaryDir settingsDir;
        static KyReference<KyGlobalSettings> settings(new KyGlobalSettings(settingsDir.path()));
        KyPresenterFactory::instance()->loadPlugins();
        if (!descriptor())
            return false;
        KyPresenterFactory::instance()->registerGlobalResources();
        return true;
    }

    // The XCP source on a UDP socket source, or with tcp on a TCP one.
    bool start(bool tcp = false)
    {
        dir.reset(new QTemporaryDir);
        project = new KyTestProject(QStringLiteral("P"), dir->path());
        QByteArray memory = slaveMemory();
        memory.append(QByteArray(int(SlaveEnd - Base) - memory.size(), '\0'));
        slave.reset(new KyTestXcpSlave(KyTestXcpSlave::Config(), Base, memory));
        server.reset(new KyTestXcpSlaveServer(slave.get()));
        const quint16 port = tcp ? server->startTcp() : server->startUdp();
        if (port == 0)
            return false;
        KySource* l1 = nullptr;
        if (tcp) {
            auto* socket = new KyTCPSocketSource(project.data());
            socket->setSocketMode(0);
            socket->setSocketPort(port);
            socket->setClientAddress(QStringLiteral("127.0.0.1"));
            socket->setAsynchMode();
            l1 = socket;
        } else {
            auto* udp = new KyUDPSocketSource(project.data());
            udp->setSocketMode(0);
            udp->setSocketPort(port);
            udp->setClientAddress(QStringLiteral("127.0.0.1"));
            l1 = udp;
        }
        project->addDataSource(static_cast<KyDataSource*>(l1));
        xcp = new KyXCPSource(project.data(), l1);
        project->addDataSource(xcp.data());
        const QString path = dir->filePath(QStringLiteral("ecu.a2l"));
        QFile file(path);
        const QByteArray text = a2lText();
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return false;
        file.close();
        xcp->setA2LFile(path);
        if (!xcp->getA2lParser()->isValid())
            return false;
        // The image as a HEX file of the ECU would give it.
        return writeImage(Base, slaveMemory());
    }

    // Bytes into the XCP source's memory image (not the slave's), into the
    // segment holding address.
    bool writeImage(quint32 address, const QByteArray& bytes)
    {
        const QSharedPointer<A2lMemSegment> segment = xcp->getA2lParser()->findMemSegment(address);
        for (int at = 0; segment && at < bytes.size(); at += 0x8000) {
            const int n = qMin(0x8000, bytes.size() - at);
            if (!segment->writeDataToAddress(address + quint32(at), quint16(n),
                                             reinterpret_cast<const unsigned char*>(bytes.constData() + at)))
                return false;
        }
        return segment != nullptr;
    }

    void stop()
    {
        if (project)
            project->stop();
        if (server)
            server->stopServing();
        xcp.reset();
        project.reset();
        server.reset();
        slave.reset();
        dir.reset();
    }

    KyXCPCharacteristicSource* characteristic(const QString& name)
    {
        xcp->addCharacteristic(xcp->getA2lParser()->findCharacteristic(name), quint64(-1));
        const QString key = name + QLatin1Char('#') + QString::number(xcp->getObjectID());
        return qobject_cast<KyXCPCharacteristicSource*>(
            project->getSlaveSourceFor(nullptr, xcp.data(), key, -1).data());
    }

    KyXCPCharacteristicViewPresenter* presenter(const QString& name)
    {
        KyXCPCharacteristicSource* cs = characteristic(name);
        if (!cs)
            return nullptr;
        return qobject_cast<KyXCPCharacteristicViewPresenter*>(descriptor()->create(project.data(), cs));
    }

    // Arms the project: the master connects to the slave (and knows it:
    // edits are taken from then on).
    bool armAndConnect()
    {
        return kyTestArm(project.data())
            && QTest::qWaitFor([this] { return slave->isConnected() && xcp->isMasterConnected(); }, 5000);
    }

    // Command packets the slave received with this command code.
    int received(quint8 code) const
    {
        int n = 0;
        for (const QByteArray& c : slave->receivedCommands())
            n += (!c.isEmpty() && quint8(c.at(0)) == code) ? 1 : 0;
        return n;
    }
};

} // namespace kyxcpview

#endif // KYXCPVIEWFIXTURE_H
