// kelotool: lists Kelo interfaces, programs their firmware from Intel HEX,
// writes their serial numbers and runs the factory self-tests. One action
// per run; every failure is printed and ends with a non-zero status.
#include "kyfirmwareimage.h"
#include "kyfirmwareupdate.h"
#include "kyglobalsettings.h"
#include "kykelocanchannel.h"
#include "kykelocandriver.h"
#include "kykelolinchannel.h"
#include "kykelotoollog.h"
#include "kykelousbdevice.h"
#include "kyreference.h"
#include "kyselftestrunner.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPair>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

bool g_debug = false; // written once in main before any other thread exists

} // namespace

// The only place that writes the tool's log lines.
void keloToolMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    const QByteArray local = text.toLocal8Bit();
    switch (type) {
    case QtDebugMsg:
        if (g_debug) {
            std::fprintf(stdout, "Debug: %s\n", local.constData());
            std::fflush(stdout);
        }
        break;
    case QtInfoMsg:
        std::fprintf(stdout, "%s\n", local.constData());
        std::fflush(stdout);
        break;
    case QtWarningMsg:
    case QtCriticalMsg:
        std::fprintf(stderr, "%s\n", local.constData());
        std::fflush(stderr);
        break;
    case QtFatalMsg:
        std::fprintf(stderr, "***** FATAL ERROR *****");
        std::fprintf(stderr, "%s\n", local.constData());
        std::fflush(stderr);
        std::abort();
    }
}

int main(int argc, char* argv[])
{
    // The strongest nice value stands in for a real-time class: the self-test
    // workers never sleep, so a real-time class could starve the system.
    const bool prioritySet = setpriority(PRIO_PROCESS, 0, -20) == 0;

    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Drevant"));
    QCoreApplication::setApplicationName(QStringLiteral("kelotool"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Kelo device tools, for updating firmware and setting parameters"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption deviceIndex({"d", "device-index"}, "Select the Kelo device <device-index>", "device-index");
    const QCommandLineOption debug({"z", "debug"}, "Turn on verbose debug messages");
    const QCommandLineOption listDevices({"l", "list-devices"}, "List enumerated Kelo devices");
    const QCommandLineOption canfd1("run-canfdtest1", "Run CAN-FD test case number 1 - CAN1 -> CAN2 @ 1Mbit");
    const QCommandLineOption canfd2("run-canfdtest2",
                                    "Run CAN-FD test case number 2 - CAN1 -> CAN2 Using data-bitrate @ 8Mbit");
    const QCommandLineOption canfd3(
        "run-canfdtest3",
        "Run CAN-FD test case number 3 - CAN1 -> CAN2 Mixing normal bitrate @ 1Mbit and data-bitrate @ 8Mbit");
    const QCommandLineOption canfd4(
        "run-canfdtest4",
        "Run CAN-FD test case number 4 - CAN3 -> CAN4 Mixing normal bitrate @ 1Mbit and data-bitrate @ 8Mbit");
    const QCommandLineOption dataBitrate({"b", "data-bitrate"}, "Set the CAN FD data bitrate for canfdtest2-4 <data-bitrate>",
                                         "data-bitrate");
    const QCommandLineOption throttle(
        {"t", "throttle"}, "Set the Kvaser TX throttle for the 4Ch and 6Ch CAN RX tests, 1-100 <throttle>", "throttle");
    const QCommandLineOption can1("run-cantest1",
                                  "Run CAN test case number 1 - CAN1 -> CAN2 @ 1Mbit - classic mode, extended frame ids");
    const QCommandLineOption can2("run-cantest2",
                                  "Run CAN test case number 2 - CAN1 -> CAN2 @ 1Mbit - classic mode, standard frame ids");
    const QCommandLineOption can3("run-cantest3",
                                  "Run CAN test case number 3 - CAN4 -> CAN3 @ 1Mbit - classic mode, extended frame ids");
    const QCommandLineOption can4("run-cantest4",
                                  "Run CAN test case number 4 - CAN4 -> CAN3 @ 1Mbit - classic mode, standard frame ids");
    const QCommandLineOption can5(
        "run-cantest5",
        "Run CAN test case number 5 - CAN1 -> CAN2 -> CAN5 -> CAN6 @ 500kpbs - classic mode, extended frame ids");
    const QCommandLineOption rx4a(
        "run-can4ch-rx-test1",
        "Run 4Ch CAN RX test -  receive on CAN1, CAN2, CAN3 and CAN4 @ 1Mbit - classic mode, standard frame ids");
    const QCommandLineOption rx4b(
        "run-can4ch-rx-test2",
        "Run 4Ch CAN RX test -  receive on CAN1, CAN2, CAN3 and CAN4 @ 1Mbit - classic mode, extended frame ids");
    const QCommandLineOption rx6a("run-can6ch-rx-test1",
                                  "Run 6Ch CAN RX test -  receive on CAN1, CAN2, CAN3, CAN4, CAN5 and CAN6 @ 500kbit - "
                                  "classic mode, standard frame ids");
    const QCommandLineOption rx6b("run-can6ch-rx-test2",
                                  "Run 6Ch CAN RX test -  receive on CAN1, CAN2, CAN3, CAN4, CAN5 and CAN6 @ 500kbit - "
                                  "classic mode, extended frame ids");
    const QCommandLineOption lin1(
        "run-lintest1",
        "Run LIN test case number 1 - LIN1 <-> LIN2 <-> Kvaser LIN @ 500kpbs - alternating slave/master and bitrates");
    const QCommandLineOption updateFirmwareOption({"u", "update-firmware"}, "Update Kelo device firmware <firmware-file>.",
                                                  "firmware-file");
    const QCommandLineOption serial1({"s1", "serial-number1"}, "Set the device serial number 1 <serial-number1>.",
                                     "serial-number1");
    const QCommandLineOption serial2({"s2", "serial-number2"}, "Set the device serial number 2 <serial-number2>.",
                                     "serial-number2");
    for (const QCommandLineOption* o : {&deviceIndex, &debug, &listDevices, &canfd1, &canfd2, &canfd3, &canfd4,
                                        &dataBitrate, &throttle, &can1, &can2, &can3, &can4, &can5, &rx4a, &rx4b,
                                        &rx6a, &rx6b, &lin1, &updateFirmwareOption, &serial1, &serial2})
        parser.addOption(*o);

    qInstallMessageHandler(keloToolMessageHandler);
    parser.process(app);

    if (parser.isSet(debug)) {
        g_debug = true;
        QLoggingCategory::setFilterRules(QStringLiteral("pelkora.*.debug=true"));
    }
    if (!prioritySet)
        qCInfo(kyKeloTool) << "Failed to set process to Realtime priority";

    KyReference<KyGlobalSettings> settings(new KyGlobalSettings());
    settings->load();

    auto* driver = new KyKeloCANDriver();
    int status = 0;
    {
        const KyKeloDeviceList devices = driver->getDeviceList();
        if (devices.isEmpty()) {
            qCInfo(kyKeloTool) << "No Kelo CAN/LIN devices detected";
            // An action that could not run is a failure; a listing (which
            // takes precedence over every action) is not.
            for (const QCommandLineOption* action : {&canfd1, &canfd2, &canfd3, &canfd4, &can1, &can2, &can3, &can4,
                                                     &can5, &rx4a, &rx4b, &rx6a, &rx6b, &lin1, &updateFirmwareOption,
                                                     &serial1, &serial2}) {
                if (parser.isSet(*action) && !parser.isSet(listDevices))
                    status = -1;
            }
        } else {
            status = [&]() -> int {
                QList<KyReference<KyKeloCANChannel>> channels;
                for (int i = 0; i < driver->getChannelCount(); ++i)
                    channels << KyReference<KyKeloCANChannel>(static_cast<KyKeloCANChannel*>(driver->getChannel(i)));
                if (channels.isEmpty())
                    qCInfo(kyKeloTool) << "No Kelo CAN/LIN channels detected";

                KyReference<KyKeloUSBDevice> device = devices.first();
                if (parser.isSet(deviceIndex)) {
                    const int index = parser.value(deviceIndex).toInt();
                    if (index < 0 || index >= devices.size()) {
                        qCInfo(kyKeloTool) << "ERROR: device-index is out of range";
                        return -1;
                    }
                    device = devices.at(index);
                }

                if (parser.isSet(listDevices)) {
                    int number = 1;
                    for (const auto& d : devices) {
                        const quint32 fw = d->getFirmwareVersion();
                        qCInfo(kyKeloTool).noquote().nospace()
                            << number++ << ": " << d->getObjectText() << " serial: " << d->getSerialNumber()
                            << " fw-version: " << QString::number((fw >> 16) & 0xFF, 16) << "."
                            << QString::number((fw >> 8) & 0xFF, 16) << "." << QString::number(fw & 0xFF, 16);
                        for (int c = 0; c < d->getCANChannelCount(); ++c)
                            qCInfo(kyKeloTool).noquote().nospace() << "\t" << d->getCANChannel(c)->getObjectText();
                        for (int c = 0; c < d->getLINChannelCount(); ++c)
                            qCInfo(kyKeloTool).noquote().nospace() << "\t" << d->getLINChannel(c)->getObjectText();
                    }
                    return 0;
                }

                const int dataBitRateValue = parser.isSet(dataBitrate) ? parser.value(dataBitrate).toInt() : 8000000;
                const int throttleValue = parser.isSet(throttle) ? qBound(0, parser.value(throttle).toInt(), 100) : 100;
                KyKeloUSBDevice* d = device.data();
                const QList<QPair<const QCommandLineOption*, std::function<bool(KySelfTestRunner&)>>> tests{
                    {&canfd1, [=](KySelfTestRunner& r) { return r.runCANFDTest(1, 0, 1, dataBitRateValue); }},
                    {&canfd2, [=](KySelfTestRunner& r) { return r.runCANFDTest(2, 0, 1, dataBitRateValue); }},
                    {&canfd3, [=](KySelfTestRunner& r) { return r.runCANFDTest(3, 0, 1, dataBitRateValue); }},
                    {&canfd4, [=](KySelfTestRunner& r) { return r.runCANFDTest(3, 2, 3, dataBitRateValue); }},
                    {&can1, [](KySelfTestRunner& r) { return r.runCANTest(1, 0, 1); }},
                    {&can2, [](KySelfTestRunner& r) { return r.runCANTest(2, 0, 1); }},
                    {&can3, [](KySelfTestRunner& r) { return r.runCANTest(1, 3, 2); }},
                    {&can4, [](KySelfTestRunner& r) { return r.runCANTest(2, 3, 2); }},
                    {&can5, [](KySelfTestRunner& r) { return r.runCANChainTest(3); }},
                    {&rx4a, [=](KySelfTestRunner& r) { return r.runFourChannelRxTest(4, throttleValue); }},
                    {&rx4b, [=](KySelfTestRunner& r) { return r.runFourChannelRxTest(5, throttleValue); }},
                    {&rx6a, [=](KySelfTestRunner& r) { return r.runSixChannelRxTest(6, throttleValue); }},
                    {&rx6b, [=](KySelfTestRunner& r) { return r.runSixChannelRxTest(7, throttleValue); }},
                    {&lin1, [](KySelfTestRunner& r) { return r.runLINTest(); }}};
                for (const auto& test : tests) {
                    if (parser.isSet(*test.first)) {
                        KySelfTestRunner runner(d);
                        KySelfTestRunner::installStopSignals();
                        return test.second(runner) ? 0 : -1;
                    }
                }

                if (parser.isSet(updateFirmwareOption)) {
                    if (!readIntelHexFile(parser.value(updateFirmwareOption)))
                        return -1;
                    return updateFirmware(device.data()) ? 0 : -1;
                }

                auto serialValue = [&](const QCommandLineOption& option, const char* error, quint32& out) {
                    out = KySerialUnchanged;
                    if (!parser.isSet(option))
                        return true;
                    bool ok = false;
                    out = parser.value(option).toUInt(&ok);
                    if (!ok || out == 0) {
                        qCInfo(kyKeloTool) << error;
                        return false;
                    }
                    return true;
                };
                quint32 number1 = 0, number2 = 0;
                if (!serialValue(serial1, "ERROR: Invalid serial-number1, must be an integer number > 0", number1)
                    || !serialValue(serial2, "ERROR: Invalid serial-number2, must be an integer number > 0", number2))
                    return -1;
                if (number1 == KySerialUnchanged && number2 == KySerialUnchanged)
                    parser.showHelp(0);
                return writeSerialNumbers(device.data(), number1, number2) ? 0 : -1;
            }();
        }
    }
    delete driver;
    return status;
}
