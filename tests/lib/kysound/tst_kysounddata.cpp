// Sound blocks: channel extraction, appending, the record's fixed answers
// and its QML view; decoding raw samples to floats and encoding floats to
// raw samples (the 16- and 32-bit forms checked against libsamplerate's
// own converters).
#include <QtTest/QtTest>

#include "kyreference.h"
#include "kysounddata.h"
#include "kysoundqdata.h"

#include <QtMultimedia/QAudioFormat>
#include <QtScript/QScriptEngine>

#include <samplerate.h>

#include <cstring>
#include <memory>

namespace {

// The format is built afresh for each row. Only sample type, width and byte order vary, because
// the conversion checks differ in nothing else; rate and channel count stay at 48000 and 1.
QAudioFormat fmt(QAudioFormat::SampleType type, int bits, QAudioFormat::Endian order = QAudioFormat::LittleEndian)
{
    QAudioFormat f;
    f.setChannelCount(1);
    f.setSampleRate(48000);
    f.setSampleSize(bits);
    f.setCodec(QStringLiteral("audio/pcm"));
    f.setSampleType(type);
    f.setByteOrder(order);
    return f;
}

// Taking ints lets a row write 0x80 or 0xff without a narrowing error in the braces. The cast
// keeps the low 8 bits, so 255 becomes the byte ff.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// Lays out the 4 bytes of each float as they stand in memory, so the float rows expect a plain
// copy in the host's byte order.
QByteArray floatBytes(std::initializer_list<float> values)
{
    QByteArray out;
    for (float v : values)
        out.append(reinterpret_cast<const char*>(&v), 4);
    return out;
}

// Values where rounding and clipping decide: both ends, beyond them, one
// step either side of zero, halfway points of the 16-bit grid.
QVector<float> edgeValues()
{
    // Ties are where rounding modes part: 1.5 and 2.5 steps both become 2 when ties go to even,
    // but 2 and 3 when they go away from zero.
    QVector<float> v = {0.0f, 1.0f, -1.0f, 1.5f, -1.5f, 0.5f, -0.5f, 0.999999f, -0.999999f,
                        1.0f / 32768, -1.0f / 32768, 1.5f / 32768, -1.5f / 32768, 0.5f / 32768, -0.5f / 32768,
                        2.5f / 32768, 1e-9f, -1e-9f, 0.3f, -0.7f};
    // Adds 4001 evenly spaced values, with -1 and 1 both included, to the 20 picked ones above.
    for (int i = -2000; i <= 2000; ++i)
        v << float(i) / 2000.0f;
    return v;
}

} // namespace


// Qt Test finds the tests through the private slots and pairs them by name: a slot ending in _data
// fills the table, then its partner runs once per row. A renamed half loses its pair. The class
// has no fields, so no test depends on another having run.
class TestKySoundData : public QObject
{
    Q_OBJECT
private slots:
    void sampleArray_data();
    void sampleArray();
    void addSamples();
    void record();
    void decode_data();
    void decode();
    void decodeUnsupportedType();
    void encode_data();
    void encode();
    void encodeMatchesLibsamplerate();
};

void TestKySoundData::sampleArray_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QVector<float>>("expected");
    QTest::newRow("2 channels, channel 1") << 2 << 1 << QVector<float>{1, 3, 5, 7, 9};
    QTest::newRow("2 channels, channel 0") << 2 << 0 << QVector<float>{0, 2, 4, 6, 8};
    // Ten samples make three whole frames. Channel 2 sits at indexes 2, 5 and 8, while sample 9
    // starts a fourth frame that never reaches that channel.
    QTest::newRow("3 channels: incomplete frame left out") << 3 << 2 << QVector<float>{2, 5, 8};
    QTest::newRow("mono") << 1 << 0 << QVector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // With two channels the valid numbers are 0 and 1. Stepping from index 2 would return channel
    // 0 of the following frames, so the answer must be empty instead.
    QTest::newRow("channel beyond the count") << 2 << 2 << QVector<float>{};
    QTest::newRow("negative channel") << 2 << -1 << QVector<float>{};
    // A channel count of zero gives no frame size to divide or step by, so even channel 0 must
    // yield nothing.
    QTest::newRow("marker block") << 0 << 0 << QVector<float>{};
}

void TestKySoundData::sampleArray()
{
    QFETCH(int, channels);
    // The first argument is the time stamp and has no part in the extraction; the second is the
    // channel count that sets the stride.
    KyReference<KySoundData> block(new KySoundData(5, channels));
    block->addSamples({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    QFETCH(int, channel);
    QFETCH(QVector<float>, expected);
    QCOMPARE(block->getSampleArray(channel), expected);
}

void TestKySoundData::addSamples()
{
    KyReference<KySoundData> block(new KySoundData(0, 2));
    block->addSamples({});
    QVERIFY(block->getSamples().isEmpty());

    // The first chunk is shared, not copied; later ones append in order.
    const QVector<float> first = {1, 2, 3};
    block->addSamples(first);
    // Compares addresses, not contents. constData() does not detach a shared QVector, so equal
    // pointers prove that both use one buffer.
    QCOMPARE(block->getSamples().constData(), first.constData());
    block->addSamples({4, 5});
    QCOMPARE(block->getSamples(), (QVector<float>{1, 2, 3, 4, 5}));
    // Appending to the shared buffer must detach first, otherwise the caller's own vector would
    // have grown to five samples as well.
    QCOMPARE(first, (QVector<float>{1, 2, 3}));

    // Copies share the samples; a move leaves the source empty.
    KyReference<KySoundData> copy(new KySoundData(*block));
    QCOMPARE(copy->getSamples().constData(), block->getSamples().constData());
    QCOMPARE(copy->getChannelCount(), 2);
    QCOMPARE(copy->getTimeStampInUs(), qint64(0));
    // Only the contents move: copy still refers to a live block, which is why its samples can be
    // checked for emptiness afterwards.
    KyReference<KySoundData> moved(new KySoundData(std::move(*copy)));
    QCOMPARE(moved->getSamples().size(), 5);
    QVERIFY(copy->getSamples().isEmpty());
    // Starts with a time stamp and channel count unlike those moved in, so an assignment that
    // carried over only the samples would fail the checks.
    KyReference<KySoundData> assigned(new KySoundData(9, 1));
    *assigned = std::move(*moved);
    QCOMPARE(assigned->getChannelCount(), 2);
    QCOMPARE(assigned->getTimeStampInUs(), qint64(0));
    QCOMPARE(assigned->getSamples().size(), 5);
    QVERIFY(moved->getSamples().isEmpty());
}

void TestKySoundData::record()
{
    KyReference<KySoundData> block(new KySoundData(1234567, 2));
    block->addSamples({0.25f, -0.5f});
    QCOMPARE(block->getTypeID(), quint64(0x9257dc799c442da7ULL));
    QVERIFY(block->toByteArray().isEmpty());
    // A block does not even equal itself, so equals() cannot be used to recognise one.
    QVERIFY(!block->equals(block.data()));
    QScriptEngine engine;
    QVERIFY(block->toScriptValue(&engine).isUndefined());
    QVERIFY(!block->getDataRowRenderer());

    // The caller owns the view that createQData() returns, hence the unique_ptr.
    std::unique_ptr<QObject> view(block->createQData());
    QVERIFY(qobject_cast<KySoundQData*>(view.get()));
    QCOMPARE(view->property("time").toLongLong(), 1234567LL);
    // The list is empty although the block holds two samples; only the time comes through the view
    // here.
    QVERIFY(view->property("data").toList().isEmpty());
    // The view holds the block: the last other holder may let go.
    block = nullptr;
    QCOMPARE(view->property("time").toLongLong(), 1234567LL);
}

// Integer samples are divided by the largest positive value of their width, after the zero level
// is taken off unsigned ones. The lowest signed value therefore lands just below -1: bytes 00 80
// are -32768, and -32768 / 32767 is about -1.00003.
void TestKySoundData::decode_data()
{
    QTest::addColumn<QAudioFormat>("format");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QVector<float>>("expected");

    const auto s = QAudioFormat::SignedInt;
    const auto u = QAudioFormat::UnSignedInt;
    QTest::newRow("s16 lowest is below -1") << fmt(s, 16) << bytes({0x00, 0x80})
                                            << QVector<float>{-32768.0f / 32767.0f};
    QTest::newRow("s16 highest is 1") << fmt(s, 16) << bytes({0xff, 0x7f}) << QVector<float>{1.0f};
    QTest::newRow("s16 several, least significant byte first")
        << fmt(s, 16) << bytes({0x00, 0x00, 0x01, 0x00, 0xff, 0xff, 0x00, 0x40})
        << QVector<float>{0.0f, 1.0f / 32767.0f, -1.0f / 32767.0f, 16384.0f / 32767.0f};
    // The format's byte order is not used: 01 00 is read as 1, where big-endian reading would give
    // 256.
    QTest::newRow("s16 big-endian format decodes the same")
        << fmt(s, 16, QAudioFormat::BigEndian) << bytes({0x01, 0x00, 0x00, 0x80})
        << QVector<float>{1.0f / 32767.0f, -32768.0f / 32767.0f};
    QTest::newRow("s16 trailing odd byte dropped") << fmt(s, 16) << bytes({0xff, 0x7f, 0x12})
                                                   << QVector<float>{1.0f};
    // The zero level is 127, not 128, so the range is lopsided: 0 gives (0 - 127) / 127 = -1, but
    // 255 gives 128 / 127, a little above 1.
    QTest::newRow("u8 zero level 127") << fmt(u, 8) << bytes({127, 0, 255})
                                       << QVector<float>{0.0f, -1.0f, 128.0f / 127.0f};
    QTest::newRow("s8") << fmt(s, 8) << bytes({0x80, 0x7f, 0x00}) << QVector<float>{-128.0f / 127.0f, 1.0f, 0.0f};
    QTest::newRow("u16 zero level 32767") << fmt(u, 16) << bytes({0xff, 0x7f, 0x00, 0x00})
                                          << QVector<float>{0.0f, -1.0f};
    QTest::newRow("s32") << fmt(s, 32) << bytes({0xff, 0xff, 0xff, 0x7f, 0x00, 0x00, 0x00, 0x80})
                         << QVector<float>{1.0f, float(-2147483648.0) / float(2147483647.0)};
    // Floats pass through without clipping, so -2.0 survives.
    QTest::newRow("float copied") << fmt(QAudioFormat::Float, 32) << floatBytes({0.5f, -2.0f, 1e-3f})
                                  << QVector<float>{0.5f, -2.0f, 1e-3f};
    QTest::newRow("float partial dropped") << fmt(QAudioFormat::Float, 32) << floatBytes({0.5f}) + "ab"
                                           << QVector<float>{0.5f};
}

void TestKySoundData::decode()
{
    QFETCH(QAudioFormat, format);
    QFETCH(QByteArray, raw);
    // Appends to what is there.
    QVector<float> out = {42.0f};
    // The length is given in bytes, not samples. The 42 already in the output shows up any call
    // that clears or overwrites it.
    KySoundData::convertSamplesToFloat(out, raw.constData(), raw.size(), format);
    QFETCH(QVector<float>, expected);
    QCOMPARE(out, QVector<float>{42.0f} + expected);
}

// An unknown sample type logs an error and leaves the output alone in both directions, even for
// encoding, which otherwise replaces what was there.
void TestKySoundData::decodeUnsupportedType()
{
    QVector<float> out = {1.0f};
    const QByteArray raw = bytes({1, 2, 3, 4});
    // Has to come before the call that logs. It also makes the message compulsory: the test fails
    // if it never appears.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^ERROR: unsupported sample-type"));
    KySoundData::convertSamplesToFloat(out, raw.constData(), raw.size(), fmt(QAudioFormat::Unknown, 16));
    QCOMPARE(out, QVector<float>{1.0f});

    QByteArray encoded("keep");
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^ERROR: unsupported sample-type"));
    KySoundData::converFloatSamples(encoded, {0.5f}, fmt(QAudioFormat::Unknown, 16));
    QCOMPARE(encoded, QByteArray("keep"));
}

// Signed values scale by the full negative range and then clip: in 16 bits 1.0 would be 32768 and
// is held at 32767 (ff 7f), while -1.0 is exactly -32768 (00 80). Encoding and decoding thus use
// different scales, and -1.0 does not come back as exactly -1.
void TestKySoundData::encode_data()
{
    QTest::addColumn<QAudioFormat>("format");
    QTest::addColumn<QVector<float>>("input");
    QTest::addColumn<QByteArray>("expected");

    const auto s = QAudioFormat::SignedInt;
    const auto u = QAudioFormat::UnSignedInt;
    QTest::newRow("s16 1.0, -1.0, beyond") << fmt(s, 16) << QVector<float>{1.0f, -1.0f, 3.0f, -3.0f}
                                           << bytes({0xff, 0x7f, 0x00, 0x80, 0xff, 0x7f, 0x00, 0x80});
    QTest::newRow("s8 1.0, -1.0, 0.5") << fmt(s, 8) << QVector<float>{1.0f, -1.0f, 0.5f} << bytes({0x7f, 0x80, 0x40});
    QTest::newRow("u16 0.0 is 32767, ends") << fmt(u, 16) << QVector<float>{0.0f, 1.0f, -1.0f}
                                            << bytes({0xff, 0x7f, 0xff, 0xff, 0x00, 0x00});
    // Above the zero level there is one step more than below: 1.0 reaches 127 + 128 = 255, and
    // -1.0 reaches 0.
    QTest::newRow("u8 0.0 is 127, ends") << fmt(u, 8) << QVector<float>{0.0f, 1.0f, -1.0f} << bytes({127, 255, 0});
    QTest::newRow("u32 0.0, ends") << fmt(u, 32) << QVector<float>{0.0f, 1.0f, -1.0f}
                                   << bytes({0xff, 0xff, 0xff, 0x7f, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0});
    QTest::newRow("s16 big-endian format writes little-endian")
        << fmt(s, 16, QAudioFormat::BigEndian) << QVector<float>{0.5f} << bytes({0x00, 0x40});
    QTest::newRow("float copied") << fmt(QAudioFormat::Float, 32) << QVector<float>{0.25f, -4.0f}
                                  << floatBytes({0.25f, -4.0f});
    // Since encode() starts with text in the output, an empty result proves that the old content
    // is cleared even when there is nothing to convert.
    QTest::newRow("empty input empties the output") << fmt(s, 16) << QVector<float>{} << QByteArray();
}

void TestKySoundData::encode()
{
    QFETCH(QAudioFormat, format);
    QByteArray out("previous content, replaced");
    QFETCH(QVector<float>, input);
    KySoundData::converFloatSamples(out, input, format);
    QFETCH(QByteArray, expected);
    // Compared as spaced hex so that a failure prints readable bytes.
    QCOMPARE(out.toHex(' '), expected.toHex(' '));
}

void TestKySoundData::encodeMatchesLibsamplerate()
{
    const QVector<float> values = edgeValues();

    std::vector<short> shorts(size_t(values.size()));
    // Fills the reference array, which must already have room for one short per value.
    src_float_to_short_array(values.constData(), shorts.data(), values.size());
    QByteArray s16;
    KySoundData::converFloatSamples(s16, values, fmt(QAudioFormat::SignedInt, 16));
    // Checked before the loop, whose memcpy would otherwise run past the end of a short result.
    QCOMPARE(s16.size(), values.size() * 2);
    for (int i = 0; i < values.size(); ++i) {
        qint16 got;
        memcpy(&got, s16.constData() + 2 * i, 2);
        // No tolerance is allowed, so rounding and clipping must both agree with the library. Nine
        // significant digits in the message are enough to identify the float that failed.
        QVERIFY2(got == shorts[size_t(i)], qPrintable(QStringLiteral("%1: %2, libsamplerate %3")
                                                           .arg(double(values[i]), 0, 'g', 9)
                                                           .arg(got)
                                                           .arg(shorts[size_t(i)])));
    }

    std::vector<int> ints(size_t(values.size()));
    src_float_to_int_array(values.constData(), ints.data(), values.size());
    QByteArray s32;
    KySoundData::converFloatSamples(s32, values, fmt(QAudioFormat::SignedInt, 32));
    for (int i = 0; i < values.size(); ++i) {
        qint32 got;
        // Samples are 4 bytes apart here, so value 3 is taken from bytes 12 to 15.
        memcpy(&got, s32.constData() + 4 * i, 4);
        QVERIFY2(got == ints[size_t(i)], qPrintable(QStringLiteral("%1: %2, libsamplerate %3")
                                                        .arg(double(values[i]), 0, 'g', 9)
                                                        .arg(got)
                                                        .arg(ints[size_t(i)])));
    }
}

QTEST_GUILESS_MAIN(TestKySoundData)
#include "tst_kysounddata.moc"
