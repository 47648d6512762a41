// Decoding frames into signal values: scaling and rounding, texts, value
// tables, continuous update, multiplexing, backtrace passes, frames that
// end before a signal and listeners that come after decoding began.

#include "kydbctesthelpers.h"

#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtTest/QtTest>

#include <atomic>
#include <cstring>
#include <memory>

namespace {

quint64 bitsOf(double d)
{
    quint64 raw;
    std::memcpy(&raw, &d, sizeof raw);
    return raw;
}

} // namespace

class TestKyDBCDecode : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void scaling_data();
    void scaling();
    void layoutAndScalingChanged_data();
    void layoutAndScalingChanged();
    void unitText_data();
    void unitText();
    void valueTable_data();
    void valueTable();
    void continuousUpdate_data();
    void continuousUpdate();
    void unchangedValueIsNotFormattedAgain();
    void resetValueNotifiesAgain();
    void multiplexing();
    void backtracePass_data();
    void backtracePass();
    void shortFrameLeavesSignalAlone();
    void plainParseAndFormatList();
    void listenerAddedLaterGetsEveryChange_data();
    void listenerAddedLaterGetsEveryChange();

private:
    KyReference<KyCANDBC> m_dbc;
};

void TestKyDBCDecode::init()
{
    m_dbc = new KyCANDBC();
}

void TestKyDBCDecode::cleanup()
{
    m_dbc = nullptr;
}

void TestKyDBCDecode::scaling_data()
{
    QTest::addColumn<uint>("bits");
    QTest::addColumn<int>("kind"); // 0 unsigned, 1 signed, 2 single, 3 double
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("offset");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<quint64>("raw");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("signed 8 bit -1") << 8u << 1 << 2.0 << 1.0 << 0 << quint64(0xFF) << -1.0 << "-1";
    QTest::newRow("signed 64 bit -2") << 64u << 1 << 1.0 << 0.0 << 0 << quint64(0xFFFFFFFFFFFFFFFEull) << -2.0 << "-2";
    QTest::newRow("signed positive") << 12u << 1 << 1.0 << 0.0 << 0 << quint64(0x7FF) << 2047.0 << "2047";
    QTest::newRow("single 1.5") << 32u << 2 << 1.0 << 0.0 << 1 << quint64(0x3FC00000) << 1.5 << "1.5";
    QTest::newRow("double 2.25") << 64u << 3 << 2.0 << 0.0 << 2 << bitsOf(2.25) << 4.5 << "4.50";
    QTest::newRow("0.29 not 0.28") << 8u << 0 << 0.01 << 0.0 << 2 << quint64(29) << 0.29 << "0.29";
    QTest::newRow("-0.05 to one decimal") << 8u << 1 << 0.01 << 0.0 << 1 << quint64(0xFB) << -0.1 << "-0.1";
    QTest::newRow("1.005 half step up") << 16u << 0 << 0.001 << 0.0 << 2 << quint64(1005) << 1.01 << "1.01";
    QTest::newRow("negative to zero") << 8u << 1 << 0.001 << 0.0 << 2 << quint64(0xFF) << 0.0 << "0.00";
    QTest::newRow("offset and factor") << 8u << 0 << 0.5 << -40.0 << 1 << quint64(3) << -38.5 << "-38.5";
    QTest::newRow("no rounding") << 8u << 0 << 0.1 << 0.0 << -1 << quint64(125) << 12.5 << "12.500000";
    QTest::newRow("all ones unsigned 64") << 64u << 0 << 1.0 << 0.0 << 0 << ~quint64(0) << 18446744073709551616.0
                                          << "18446744073709551616";
    // 64-bit integers: exact below 2^53 whatever the rounding's nudge (it
    // must stay below half a step), the nearest double beyond (as Python's
    // struct and "%.0f" give them).
    QTest::newRow("2^52 + 1") << 64u << 0 << 1.0 << 0.0 << 0 << quint64(4503599627370497ull) << 4503599627370497.0
                              << "4503599627370497";
    QTest::newRow("-(2^52 + 3)") << 64u << 1 << 1.0 << 0.0 << 0 << quint64(-4503599627370499ll)
                                 << -4503599627370499.0 << "-4503599627370499";
    QTest::newRow("microsecond time") << 64u << 0 << 1.0 << 0.0 << 0 << quint64(1700000000123457ull)
                                      << 1700000000123457.0 << "1700000000123457";
    QTest::newRow("microseconds as milliseconds") << 64u << 0 << 0.001 << 0.0 << 3 << quint64(1700000000123457ull)
                                                  << 1700000000123.457 << "1700000000123.457";
    QTest::newRow("quarter above 2^50") << 64u << 0 << 0.25 << 0.0 << 0 << quint64(4503599627370497ull)
                                        << 1125899906842624.0 << "1125899906842624";
    QTest::newRow("2^53 - 1") << 64u << 0 << 1.0 << 0.0 << 0 << quint64(9007199254740991ull) << 9007199254740991.0
                              << "9007199254740991";
    QTest::newRow("2^53 + 1") << 64u << 0 << 1.0 << 0.0 << 0 << quint64(9007199254740993ull) << 9007199254740992.0
                              << "9007199254740992";
    QTest::newRow("2^52 + 1 at two decimals") << 64u << 0 << 1.0 << 0.0 << 2 << quint64(4503599627370497ull)
                                              << 4503599627370497.0 << "4503599627370497.00";
    QTest::newRow("2^63 - 1") << 64u << 0 << 1.0 << 0.0 << 0 << quint64(9223372036854775807ull)
                              << 9223372036854775808.0 << "9223372036854775808";
    QTest::newRow("2^63 + 2^11") << 64u << 0 << 1.0 << 0.0 << 0 << quint64(9223372036854777856ull)
                                 << 9223372036854777856.0 << "9223372036854777856";
    QTest::newRow("-2^63") << 64u << 1 << 1.0 << 0.0 << 0 << quint64(0x8000000000000000ull) << -9223372036854775808.0
                           << "-9223372036854775808";
    // Texts of values left unrounded: the formatter's own where it differs
    // from printf (an exact half rounds away from zero, no negative zero).
    QTest::newRow("single unrounded") << 32u << 2 << 1.0 << 0.0 << -1 << quint64(0xC4961598) << -1200.6748046875
                                      << "-1200.674805";
    QTest::newRow("exact half unrounded") << 64u << 3 << 1.0 << 0.0 << -1 << bitsOf(0.0078125) << 0.0078125
                                          << "0.007813";
    QTest::newRow("negative zero unrounded") << 64u << 3 << 1.0 << -0.0 << -1 << bitsOf(-0.0) << 0.0 << "0.000000";
    QTest::newRow("nine decimals") << 32u << 0 << 1e-9 << 0.0 << 9 << quint64(1234567891) << 1.234567891
                                   << "1.234567891";
    // A whole factor and offset at no decimals.
    QTest::newRow("whole scaling, negative zero") << 8u << 0 << -3.0 << 0.0 << 0 << quint64(0) << 0.0 << "0";
    QTest::newRow("whole scaling beyond 9e15") << 8u << 0 << 1e15 << 7.0 << 0 << quint64(200) << 2e17
                                               << "200000000000000000";
}

// The value of a decoded frame and its text, rounded to the nearest step of
// the decimal count.
void TestKyDBCDecode::scaling()
{
    QFETCH(uint, bits);
    QFETCH(int, kind);
    QFETCH(double, factor);
    QFETCH(double, offset);
    QFETCH(int, decimals);
    QFETCH(quint64, raw);
    QFETCH(double, value);
    QFETCH(QString, text);

    auto message = kyAddMessage(m_dbc.data(), 0x100, QStringLiteral("M"),
                                { { "S", 0, bits, true, factor, offset, decimals, kind == 1 } });
    KyDBCSignal* signal = message->getSignalByIndex(0);
    signal->setSinglePrecision(kind == 2);
    signal->setDoublePrecision(kind == 3);
    signal->setUnitNotSpecified(true);
    QCOMPARE(signal->calculateScaledValue(raw), value);

    QByteArray payload(8, '\0');
    qToLittleEndian(raw, payload.data());
    auto values = message->createValueList();
    message->parse(1, values, kyCanFrame(0x100, payload).data());
    QCOMPARE(values.at(0)->getValue(), value);
    QCOMPARE(values.at(0)->getFormatedValueNoUnit(), text);
    QCOMPARE(signal->getRawValue(), raw);
    QCOMPARE(signal->getScaledValue(), value);
}

void TestKyDBCDecode::layoutAndScalingChanged_data()
{
    QTest::addColumn<int>("change");
    QTest::newRow("start bit") << 0;
    QTest::newRow("length") << 1;
    QTest::newRow("byte order, through the message") << 2;
    QTest::newRow("factor") << 3;
    QTest::newRow("offset") << 4;
    QTest::newRow("decimals") << 5;
    QTest::newRow("single precision") << 6;
    QTest::newRow("clone of the message") << 7;
}

// A signal changed after frames were decoded decodes the next frame as its
// definition now reads (the single extraction and the scaling of the raw
// value tell).
void TestKyDBCDecode::layoutAndScalingChanged()
{
    QFETCH(int, change);
    KyReference<KyDBCMessage> message =
        kyAddMessage(m_dbc.data(), 0x100, QStringLiteral("M"), { { "S", 4, 32, true, 2.0, 1.0, 0 } });
    KyDBCSignal* signal = message->getSignalByIndex(0);
    const QByteArray payload = QByteArray::fromHex("9c3a5e71d2b80f46");
    auto values = message->createValueList();
    message->parse(1, values, kyCanFrame(0x100, payload).data());
    switch (change) {
    case 0: signal->setStartBit(21); break;
    case 1: signal->setNumberOfBits(13); break;
    case 2: message->toggleByteOrder(false); break;
    case 3: signal->setFactor(0.375); break;
    case 4: signal->setOffset(-0.5); break;
    case 5: signal->setDecimalCount(1); break;
    case 6: signal->setSinglePrecision(true); break;
    default: break;
    }
    if (change == 7) {
        message = message->clone();
        signal = message->getSignalByIndex(0);
        values = message->createValueList();
    }
    message->parse(1, values, kyCanFrame(0x100, payload).data());
    const quint64 raw = m_dbc->calculateRawValue(payload, signal);
    QCOMPARE(signal->getRawValue(), raw);
    QCOMPARE(values.at(0)->getValue(), signal->calculateScaledValue(raw));
}

void TestKyDBCDecode::unitText_data()
{
    QTest::addColumn<int>("decimals");
    QTest::addColumn<bool>("unitNotSpecified");
    QTest::addColumn<QString>("noUnit");
    QTest::addColumn<QString>("withUnit");
    QTest::newRow("unit") << 2 << false << "12.50" << "12.50 km/h";
    QTest::newRow("unit not specified") << 2 << true << "12.50" << "12.50";
    QTest::newRow("six decimals") << -1 << false << "12.500000" << "12.500000 km/h";
}

void TestKyDBCDecode::unitText()
{
    QFETCH(int, decimals);
    QFETCH(bool, unitNotSpecified);
    QFETCH(QString, noUnit);
    QFETCH(QString, withUnit);
    auto message = kyAddMessage(m_dbc.data(), 0x100, QStringLiteral("M"), { { "S", 0, 8, true, 0.5, 0.0, decimals } });
    KyDBCSignal* signal = message->getSignalByIndex(0);
    signal->setUnit(QStringLiteral("km/h"));
    signal->setUnitNotSpecified(unitNotSpecified);
    auto values = message->createValueList();
    message->parse(1, values, kyCanFrame(0x100, QByteArray(1, char(25))).data());
    QCOMPARE(values.at(0)->getFormatedValueNoUnit(), noUnit);
    QCOMPARE(values.at(0)->getFormatedValue(), withUnit);
}

void TestKyDBCDecode::valueTable_data()
{
    QTest::addColumn<bool>("translationDisabled");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("noUnit");
    QTest::addColumn<QString>("withUnit");
    QTest::newRow("description") << false << 2 << "Running" << "Running";
    QTest::newRow("translation disabled") << true << 2 << "2" << "2 rpm";
    QTest::newRow("raw without description") << false << 3 << "3" << "3 rpm";
    QTest::newRow("empty description") << false << 4 << "4" << "4 rpm";
}

void TestKyDBCDecode::valueTable()
{
    QFETCH(bool, translationDisabled);
    QFETCH(int, raw);
    QFETCH(QString, noUnit);
    QFETCH(QString, withUnit);
    auto message = kyAddMessage(m_dbc.data(), 0x100, QStringLiteral("M"), { { "S", 0, 8, true } });
    KyDBCSignal* signal = message->getSignalByIndex(0);
    signal->setUnit(QStringLiteral("rpm"));
    signal->addValueDescription(1, QStringLiteral("Off"));
    signal->addValueDescription(2, QStringLiteral("Running"));
    signal->addValueDescription(4, QString());
    m_dbc->setDisableSymbolTranslation(translationDisabled);
    auto values = message->createValueList();
    // A first frame with another value, so that the text really changes.
    message->parse(1, values, kyCanFrame(0x100, QByteArray(1, char(1))).data());
    message->parse(1, values, kyCanFrame(0x100, QByteArray(1, char(raw))).data());
    QCOMPARE(values.at(0)->getFormatedValueNoUnit(), noUnit);
    QCOMPARE(values.at(0)->getFormatedValue(), withUnit);
    QCOMPARE(values.at(0)->getValue(), double(raw));
    QCOMPARE(signal->getValueDescription(), raw == 2 ? QStringLiteral("Running") : QString());
}

void TestKyDBCDecode::continuousUpdate_data()
{
    QTest::addColumn<bool>("continuous");
    QTest::addColumn<int>("emittedByFrames");
    QTest::addColumn<int>("emittedByFinish");
    QTest::addColumn<qint64>("first"); // time of the first frame, us; the second 1000 us later
    QTest::newRow("on") << true << 2 << 0 << qint64(1000);
    QTest::newRow("off") << false << 1 << 1 << qint64(1000);
    // Before time zero; the last update at -1 us is an update like any other.
    QTest::newRow("off, frames before time zero") << false << 1 << 1 << qint64(-1001);
}

// The same raw value twice: with continuous update off only the first frame
// notifies and finishUpdate delivers the last value with the last flags.
void TestKyDBCDecode::continuousUpdate()
{
    QFETCH(bool, continuous);
    QFETCH(int, emittedByFrames);
    QFETCH(int, emittedByFinish);
    QFETCH(qint64, first);
    auto message = kyAddMessage(m_dbc.data(), 0x100, QStringLiteral("M"), { { "S", 0, 8, true } });
    KyDBCSignal* signal = message->getSignalByIndex(0);
    QSignalSpy spy(signal, &KyDBCSignal::valueChanged);
    auto values = message->createValueList();
    values.at(0)->setContinuousUpdate(continuous);
    values.at(0)->setLastFlags(0x42);
    message->parse(7, values, kyCanFrame(0x100, QByteArray(1, char(9)), first, 0x2).data());
    message->parse(7, values, kyCanFrame(0x100, QByteArray(1, char(9)), first + 1000, 0x2).data());
    QCOMPARE(spy.count(), emittedByFrames);
    QCOMPARE(spy.at(0).at(0).toULongLong(), 7ull);
    QCOMPARE(spy.at(0).at(1).toLongLong(), first);
    QCOMPARE(spy.at(0).at(2).toDouble(), 9.0);
    QCOMPARE(spy.at(0).at(3).toInt(), 0x2);
    QCOMPARE(values.at(0)->getTrackChangeCount(), quint8(1));
    QCOMPARE(values.at(0)->getLastUpdateTimeInUs(), first + 1000);

    spy.clear();
    signal->finishUpdate(7, values.at(0).data());
    QCOMPARE(spy.count(), emittedByFinish);
    if (emittedByFinish) {
        QCOMPARE(spy.at(0).at(1).toLongLong(), first + 1000);
        QCOMPARE(spy.at(0).at(3).toInt(), 0x42);
    }
}

// With continuous update off an unchanged value keeps its text object: no
// new text is formatted.
void TestKyDBCDecode::unchangedValueIsNotFormattedAgain()
{
    auto message = kyAddMessage(m_dbc.data(), 0x100, QStringLiteral("M"), { { "S", 0, 16, true, 0.1, 0.0, 1 } });
    auto values = message->createValueList();
    values.at(0)->setContinuousUpdate(false);
    message->parse(1, values, kyCanFrame(0x100, QByteArray::fromHex("e803")).data());
    const QString held = values.at(0)->getFormatedValueNoUnit(); // shares the text
    QCOMPARE(held, QStringLiteral("100.0"));
    message->parse(1, values, kyCanFrame(0x100, QByteArray::fromHex("e803")).data());
    QCOMPARE(values.at(0)->getFormatedValueNoUnit().constData(), held.constData());
    message->parse(1, values, kyCanFrame(0x100, QByteArray::fromHex("e903")).data());
    QCOMPARE(values.at(0)->getFormatedValueNoUnit(), QStringLiteral("100.1"));
    QCOMPARE(held, QStringLiteral("100.0")); // the holder's copy is untouched
    QCOMPARE(values.at(0)->getTrackChangeCount(), quint8(0));
}

void TestKyDBCDecode::resetValueNotifiesAgain()
{
    auto message = kyAddMessage(m_dbc.data(), 0x100, QStringLiteral("M"), { { "S", 0, 8, true } });
    KyDBCSignal* signal = message->getSignalByIndex(0);
    auto values = message->createValueList();
    values.at(0)->setContinuousUpdate(false);
    values.at(0)->setLastFlags(3);
    message->parse(1, values, kyCanFrame(0x100, QByteArray(1, char(5))).data());

    message->createValueList(values); // reuse: reset keeps switch and flags
    QCOMPARE(values.at(0)->getLastUpdateTimeInUs(), -1ll);
    QVERIFY(values.at(0)->getFormatedValue().isEmpty());
    QCOMPARE(values.at(0)->getContinuousUpdate(), false);
    QCOMPARE(values.at(0)->getLastFlags(), 3);

    QSignalSpy spy(signal, &KyDBCSignal::valueChanged);
    QSignalSpy resetSpy(signal, &KyDBCSignal::signalReset);
    message->parse(1, values, kyCanFrame(0x100, QByteArray(1, char(0))).data());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(values.at(0)->getTrackChangeCount(), quint8(1));
    m_dbc->reset();
    QCOMPARE(resetSpy.count(), 1);
}

// Multiplexor value 2: signals of value 1 keep their entries, those of 2 and
// the plain ones are updated, entries stay aligned with the signals.
void TestKyDBCDecode::multiplexing()
{
    auto message = kyAddMessage(m_dbc.data(), 0x200, QStringLiteral("Mux"),
                                { { "Sel", 0, 8, true, 0.5, 0.0, 0 },
                                  { "A1", 8, 8, true },
                                  { "Plain", 16, 8, true },
                                  { "B2", 8, 8, true },
                                  { "C2", 24, 8, true } });
    message->setMultiplexorSignal(message->getSignal(0));
    message->getSignalByIndex(1)->setMultiplexerValue(1);
    message->getSignalByIndex(3)->setMultiplexerValue(2);
    message->getSignalByIndex(4)->setMultiplexerValue(2);
    auto values = message->createValueList();
    // Multiplexor raw 5 scaled 2.5 truncates to 2.
    message->parse(1, values, kyCanFrame(0x200, QByteArray::fromHex("050a0b0c")).data());
    QCOMPARE(values.at(1)->getLastUpdateTimeInUs(), -1ll);
    QCOMPARE(values.at(2)->getValue(), 11.0);
    QCOMPARE(values.at(3)->getValue(), 10.0);
    QCOMPARE(values.at(4)->getValue(), 12.0);
    // Multiplexor 1: A1 now, B2 keeps its last value.
    message->parse(1, values, kyCanFrame(0x200, QByteArray::fromHex("02141516")).data());
    QCOMPARE(values.at(1)->getValue(), 20.0);
    QCOMPARE(values.at(3)->getValue(), 10.0);
    // A frame too short for the multiplexor updates only plain signals.
    message->parse(1, values, kyCanFrame(0x200, QByteArray()).data());
    QCOMPARE(values.at(1)->getValue(), 20.0);
}

void TestKyDBCDecode::backtracePass_data()
{
    QTest::addColumn<qint64>("first"); // time of the first frame, us; then 100 us apart
    QTest::newRow("from 100 us") << qint64(100);
    QTest::newRow("from -1 us, before time zero") << qint64(-1);
}

// Continuous update off, raw values 5, 5, 7: events for the first 5 and for
// 7; the texts keep the pass's first value; finishBacktrace repeats 7.
void TestKyDBCDecode::backtracePass()
{
    QFETCH(qint64, first);
    auto message = kyAddMessage(m_dbc.data(), 0x100, QStringLiteral("M"), { { "S", 0, 8, true } });
    KyDBCSignal* signal = message->getSignalByIndex(0);
    signal->setRawValue(99);
    QSignalSpy spy(signal, &KyDBCSignal::newBacktraceEvent);
    QSignalSpy live(signal, &KyDBCSignal::valueChanged);
    auto values = message->createValueList();
    values.at(0)->setContinuousUpdate(false);
    const char raws[] = { 5, 5, 7 };
    for (int i = 0; i < 3; ++i) {
        KyReference<KySAEData> frame(kyCanFrame(0x100, QByteArray(1, raws[i]), first + 100 * i, 0x10).data());
        message->parseBacktrace(4, values, 2, frame);
    }
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(1).toInt(), 2);
    QCOMPARE(spy.at(0).at(2).toLongLong(), first);
    QCOMPARE(spy.at(1).at(3).toDouble(), 7.0);
    QCOMPARE(values.at(0)->getFormatedValueNoUnit(), QStringLiteral("5"));
    QCOMPARE(values.at(0)->getBacktraceValue(), 7.0);
    QCOMPARE(values.at(0)->getBacktraceValueHasChanged(), quint8(1));
    QCOMPARE(values.at(0)->getLastFlags(), 0x10);
    QCOMPARE(live.count(), 0);
    QCOMPARE(signal->getRawValue(), quint64(99)); // not written by backtraces

    message->finishBacktrace(4, values, 2);
    QCOMPARE(spy.count(), 3);
    QCOMPARE(spy.at(2).at(2).toLongLong(), first + 200);
    QCOMPARE(spy.at(2).at(3).toDouble(), 7.0);
}

// A frame that ends before a signal's last bit does not update that signal
// (neither its value nor its listeners); the other signals decode.
void TestKyDBCDecode::shortFrameLeavesSignalAlone()
{
    auto message = kyAddMessage(m_dbc.data(), 0x100, QStringLiteral("M"),
                                { { "Head", 0, 8, true }, { "Tail", 48, 16, true }, { "TailBE", 55, 16, false } });
    QSignalSpy tail(message->getSignalByIndex(1), &KyDBCSignal::valueChanged);
    auto values = message->createValueList();
    message->parse(1, values, kyCanFrame(0x100, QByteArray::fromHex("0102030405060708")).data());
    QCOMPARE(values.at(1)->getValue(), double(0x0807));
    QCOMPARE(values.at(2)->getValue(), double(0x0708));
    QCOMPARE(tail.count(), 1);

    message->parse(1, values, kyCanFrame(0x100, QByteArray::fromHex("0a0b0c0d")).data());
    QCOMPARE(values.at(0)->getValue(), 10.0);
    QCOMPARE(values.at(1)->getValue(), double(0x0807));
    QCOMPARE(values.at(2)->getValue(), double(0x0708));
    QCOMPARE(message->getSignalByIndex(1)->getRawValue(), quint64(0x0807));
    QCOMPARE(tail.count(), 1);
}

void TestKyDBCDecode::plainParseAndFormatList()
{
    auto message = kyAddMessage(m_dbc.data(), 0x100, QStringLiteral("M"),
                                { { "A", 0, 8, true, 0.5, 0.0, 1 }, { "B", 8, 8, true } });
    message->getSignalByIndex(0)->setUnit(QStringLiteral("V"));
    message->getSignalByIndex(1)->setUnitNotSpecified(true);
    QSignalSpy spy(message->getSignalByIndex(0), &KyDBCSignal::valueChanged);
    auto values = message->createValueList();
    QVERIFY(message->parse(values, kyCanFrame(0x100, QByteArray::fromHex("0304")).data()));
    QCOMPARE(spy.count(), 0);
    QCOMPARE(message->getSignalByIndex(0)->getRawValue(), quint64(0));
    QCOMPARE(message->formatValueList(values), QStringList({ "M.A 1.5 V", "M.B 4" }));

    // A list shorter than the message is left alone rather than overrun.
    KyDBCSignalValueList shortList;
    QVERIFY(message->parse(shortList, kyCanFrame(0x100, QByteArray::fromHex("0304")).data()));
    QCOMPARE(message->createValueList(shortList).size(), 2);
}

void TestKyDBCDecode::listenerAddedLaterGetsEveryChange_data()
{
    QTest::addColumn<QString>("before"); // what the signal's listeners did before
    QTest::addColumn<QString>("listener");
    QTest::newRow("never a listener") << "" << "direct";
    QTest::newRow("disconnected") << "disconnect" << "direct";
    QTest::newRow("receiver destroyed") << "destroy" << "direct";
    QTest::newRow("all signals disconnected") << "disconnect all" << "direct";
    QTest::newRow("receiver in another thread") << "" << "queued";
    QTest::newRow("decoding in another thread") << "" << "decoder thread";
    QTest::newRow("QML handler") << "destroy" << "qml";
    QTest::newRow("listener of the original, clone decodes") << "" << "clone";
}

// Decoders skip the emission while a signal has no listener. A listener
// that comes after decoding (without one) began still gets every change,
// whichever way the earlier listeners left and wherever it lives.
void TestKyDBCDecode::listenerAddedLaterGetsEveryChange()
{
    QFETCH(QString, before);
    QFETCH(QString, listener);
    auto message = kyAddMessage(m_dbc.data(), 0x100, QStringLiteral("M"), { { "S", 0, 8, true } });
    KyDBCSignal* signal = message->getSignalByIndex(0);
    KyReference<KyDBCMessage> decoded = message;
    if (listener == QLatin1String("clone")) {
        decoded = message->clone();
        QCOMPARE(decoded->getSignalByIndex(0)->getValueMask(), signal->getValueMask());
    }
    auto values = decoded->createValueList();
    values.at(0)->setContinuousUpdate(false);
    int frame = 0;
    // Every frame carries a new raw value.
    auto decode = [&](int frames) {
        for (int i = 0; i < frames; ++i, ++frame)
            decoded->parse(1, values, kyCanFrame(0x100, QByteArray(1, char(frame)), frame).data());
    };

    std::atomic<int> count { 0 };
    auto counting = [&count](qulonglong, qlonglong, double, int) { ++count; };
    if (!before.isEmpty()) {
        auto gone = std::make_unique<QObject>();
        const auto connection = connect(signal, &KyDBCSignal::valueChanged, gone.get(), counting);
        decode(2);
        if (before == QLatin1String("disconnect"))
            QVERIFY(disconnect(connection));
        else if (before == QLatin1String("disconnect all"))
            QVERIFY(signal->disconnect());
        gone.reset();
    }
    decode(3); // nobody listens
    count = 0;

    QObject receiver;
    QThread receiverThread;
    const auto stopReceiverThread = qScopeGuard([&receiverThread] {
        receiverThread.quit();
        receiverThread.wait();
    });
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QObject> handler;
    if (listener == QLatin1String("qml")) {
        engine = std::make_unique<QQmlEngine>();
        QQmlComponent component(engine.get());
        component.setData("import QtQml 2.15\n"
                          "Connections { property int count: 0; function onValueChanged(s, t, v, f) { ++count } }",
                          QUrl());
        handler.reset(component.create());
        QVERIFY2(handler, qPrintable(component.errorString()));
        handler->setProperty("target", QVariant::fromValue<QObject*>(signal));
    } else {
        if (listener == QLatin1String("queued")) {
            receiverThread.start();
            receiver.moveToThread(&receiverThread);
        }
        connect(signal, &KyDBCSignal::valueChanged, &receiver, counting);
    }

    if (listener == QLatin1String("decoder thread")) {
        std::unique_ptr<QThread> decoder(QThread::create([&] { decode(5); }));
        decoder->start();
        QVERIFY(decoder->wait(10000));
    } else {
        decode(5);
    }
    if (listener == QLatin1String("qml")) {
        QCOMPARE(handler->property("count").toInt(), 5);
    } else {
        QTRY_COMPARE(count.load(), 5);
    }
    QCOMPARE(values.at(0)->getValue(), double(frame - 1));
}

QTEST_GUILESS_MAIN(TestKyDBCDecode)
#include "tst_kydbcdecode.moc"
