// The XCP record: its fields, copies and comparison, its QML view, the row
// texts of every record kind and the trace row drawn from them.
#include <QtTest/QtTest>

#include "kydatarowwidget.h"
#include "kypresenter.h"
#include "kyreference.h"
#include "kysignaldata.h"
#include "kytestrowwidget.h"
#include "kytestfont.h"
#include "kytestslavesource.h"
#include "kytimerbase.h"
#include "kyxcpdata.h"
#include "kyxcpdatarowrenderer.h"
#include "kyxcpqdata.h"

#include <QtGui/QImage>
#include <QtGui/QPixmap>

#include <memory>

namespace {

// A source whose presentation time starts at 2 s.
class OffsetSource : public KyTestSlaveSource
{
public:
    explicit OffsetSource(const QString& name) : KyTestSlaveSource(nullptr, name) {}
    qint64 getPresentationTimeOffsetInUs() const override { return 2000000; }
};

using RowWidget = KyTestRowWidget;

bool hasRedText(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200 && c.red() > 200 && c.green() < 80 && c.blue() < 80)
                return true;
        }
    }
    return false;
}

KyReference<KyXCPData> record(qint64 id, const QByteArray& data, const QString& name = QStringLiteral("CMD"),
                              double value = 0.0, int flags = 0)
{
    return KyReference<KyXCPData>(new KyXCPData(id, name, value, 3500000, 3400000, flags, data));
}

} // namespace

class TestKyXCPData : public QObject
{
    Q_OBJECT

    struct Row
    {
        int width = 0;
        int height = 0;
        QImage image;
    };

    Row render(KyXCPData* data, KySource* source, bool selected = false, const QString& highlight = QString())
    {
        m_widget.highlight = highlight;
        Row row;
        QPixmap pixmap;
        data->getDataRowRenderer()->renderRow(data, source, row.width, row.height, pixmap, selected, &m_widget);
        row.image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        return row;
    }

    RowWidget m_widget;
    KyReference<OffsetSource> m_source{new OffsetSource(QStringLiteral("xcp"))};

private slots:
    void cleanup() { KyTimerBase::setDefaultTimeFormatToMicroSeconds(false); }

    void fieldsAndCopies()
    {
        const QByteArray packet("\xFF\x00", 2);
        KyReference<KyXCPData> r(new KyXCPData(99, QStringLiteral("RESP"), 2.5, 1000, 900, 0xE1 << 24, packet));
        QCOMPARE(r->getTypeID(), Q_UINT64_C(0xa6f6652d5fcb90f1));
        QVERIFY(KySignalData::isSignalData(r.data()));
        QCOMPARE(r->getId(), qint64(99));
        QCOMPARE(r->getSignalName(), QStringLiteral("RESP"));
        QCOMPARE(r->getValue(), 2.5);
        QCOMPARE(r->getTimeStampInUs(), qint64(1000));
        QCOMPARE(r->getL1TimeInUs(), qint64(900));
        QCOMPARE(r->getFlags(), int(0xE1u << 24));
        QCOMPARE(r->getData(), packet);
        QCOMPARE(r->toByteArray(), packet);

        KyReference<KyXCPData> copy(new KyXCPData(*r));
        QCOMPARE(copy->getId(), qint64(99));
        QCOMPARE(copy->getL1TimeInUs(), qint64(900));
        QCOMPARE(copy->getTimeStampInUs(), qint64(1000));
        QCOMPARE(copy->getFlags(), int(0xE1u << 24));
        QVERIFY(copy->equals(r.data()));

        KyReference<KyXCPData> other = record(150, QByteArray(), QStringLiteral("m"), 7.0);
        *other = *r;
        QCOMPARE(other->getId(), qint64(99));
        QCOMPARE(other->getSignalName(), QStringLiteral("RESP"));
        QCOMPARE(other->getValue(), 2.5);
        QCOMPARE(other->getData(), packet);
        QCOMPARE(other->refCount(), 1);
    }

    void equals_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("value");
        QTest::addColumn<qint64>("time");
        QTest::addColumn<qint64>("l1Time");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("equal");
        // Compared with: id 17, "ERROR", 1.0, time 50, L1 time 40, flags 3, bytes fe 20.
        const QString n = QStringLiteral("ERROR");
        const QByteArray d("\xFE\x20", 2);
        QTest::newRow("same") << qint64(17) << n << 1.0 << qint64(50) << qint64(40) << 3 << d << true;
        QTest::newRow("other id") << qint64(4) << n << 1.0 << qint64(50) << qint64(40) << 3 << d << true;
        QTest::newRow("other name") << qint64(17) << QStringLiteral("CMD") << 1.0 << qint64(50) << qint64(40) << 3
                                    << d << false;
        QTest::newRow("other value") << qint64(17) << n << 2.0 << qint64(50) << qint64(40) << 3 << d << false;
        QTest::newRow("other time") << qint64(17) << n << 1.0 << qint64(51) << qint64(40) << 3 << d << false;
        QTest::newRow("other L1 time") << qint64(17) << n << 1.0 << qint64(50) << qint64(41) << 3 << d << false;
        QTest::newRow("other flags") << qint64(17) << n << 1.0 << qint64(50) << qint64(40) << 1 << d << false;
        QTest::newRow("other data") << qint64(17) << n << 1.0 << qint64(50) << qint64(40) << 3
                                    << QByteArray("\xFE", 1) << false;
    }
    void equals()
    {
        QFETCH(qint64, id);
        QFETCH(QString, name);
        QFETCH(double, value);
        QFETCH(qint64, time);
        QFETCH(qint64, l1Time);
        QFETCH(int, flags);
        QFETCH(QByteArray, data);
        QFETCH(bool, equal);
        KyReference<KyXCPData> a(new KyXCPData(17, QStringLiteral("ERROR"), 1.0, 50, 40, 3, QByteArray("\xFE\x20", 2)));
        KyReference<KyXCPData> b(new KyXCPData(id, name, value, time, l1Time, flags, data));
        QCOMPARE(a->equals(b.data()), equal);
        QCOMPARE(b->equals(a.data()), equal);
    }

    void notEqualToOtherKinds()
    {
        KyReference<KyXCPData> a(new KyXCPData(100, QStringLiteral("m"), 1.0, 50, 0, 0, QByteArray()));
        KyReference<KySignalData> plain(new KySignalData(1.0, 50, 0));
        QVERIFY(!a->equals(plain.data()));
        QVERIFY(!a->equals(nullptr));
    }

    void qmlView()
    {
        KyReference<KyXCPData> r(new KyXCPData(1, QStringLiteral("CMD"), 0.5, 1234, 1200, 0, QByteArray("\xFF\x01", 2)));
        QCOMPARE(r->refCount(), 1);
        std::unique_ptr<QObject> q(r->createQData());
        QVERIFY(qobject_cast<KyXCPQData*>(q.get()));
        QVERIFY(!q->parent());
        QCOMPARE(r->refCount(), 2);
        QCOMPARE(q->property("time").toLongLong(), 1234LL);
        QCOMPARE(q->property("data").toList(), (QVariantList{255, 1}));
        QCOMPARE(q->property("value").toDouble(), 0.5);
        QCOMPARE(q->property("name").toString(), QStringLiteral("CMD"));
        q.reset();
        QCOMPARE(r->refCount(), 1);
    }

    void rowText_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("text");

        const QString cmd = QStringLiteral("CMD");
        auto command = [&](const char* row, const QByteArray& bytes, const char* text) {
            QTest::newRow(row) << qint64(1) << cmd << 0.0 << bytes << QString::fromLatin1(text);
        };
        command("CONNECT", QByteArray("\xFF\x00", 2), "CONNECT ff 00");
        command("GET_COMM_MODE_INFO", QByteArray("\xFB"), "GET_COMM_MODE_INFO fb");
        command("DOWNLOAD", QByteArray("\xF0\x02\x0A\xB0"), "DOWNLOAD f0 02 0a b0");
        command("CLEAR_DAQ_LIST", QByteArray("\xE3\x00\x01\x00", 4), "CLEAR_DAQ_LIST e3 00 01 00");
        command("GET_DAQ_PROCESSOR_INFO", QByteArray("\xDA"), "GET_DAQ_PROCESSOR_INFO da");
        command("ALLOC_ODT_ENTRY", QByteArray("\xD3"), "ALLOC_ODT_ENTRY d3");
        command("WRITE_DAQ_MULTIPLE", QByteArray("\xC7\x01", 2), "WRITE_DAQ_MULTIPLE c7 01");
        command("DTO_CTR_PROPERTIES", QByteArray("\xC5"), "DTO_CTR_PROPERTIES c5");
        command("unknown 0x10", QByteArray("\x10"), "UNKNOWN-CMD 10");
        command("unknown 0xEF (gap)", QByteArray("\xEF"), "UNKNOWN-CMD ef");
        command("unknown 0xC6 (gap)", QByteArray("\xC6"), "UNKNOWN-CMD c6");
        command("empty command", QByteArray(), "UNKNOWN-CMD ");

        const QString serv = QStringLiteral("SERV");
        QTest::newRow("service text, Latin-1")
            << qint64(2) << serv << 0.0 << QByteArray("xetk \xE9") << QStringLiteral("SERV(TEXT) - \"xetk \u00e9\"");
        QTest::newRow("service reset") << qint64(3) << serv << 0.0 << QByteArray("\x00\x07", 2)
                                       << QStringLiteral("SERV(RESET) - Slave reset request");

        const QString ev = QStringLiteral("EVENT");
        const QByteArray packet("\xFD\x05", 2);
        QTest::newRow("event 0") << qint64(4) << ev << 0.0 << packet << QStringLiteral("EVENT(RESUME_MODE) fd 05");
        QTest::newRow("event 5") << qint64(9) << ev << 0.0 << packet << QStringLiteral("EVENT(DAQ_OVERLOAD) fd 05");
        QTest::newRow("event 6") << qint64(10) << ev << 0.0 << packet
                                 << QStringLiteral("EVENT(SESSION_TERMINATED) fd 05");
        QTest::newRow("event 10") << qint64(14) << ev << 0.0 << packet << QStringLiteral("EVENT(WAKE_U) fd 05");
        QTest::newRow("event 12") << qint64(16) << ev << 0.0 << packet << QStringLiteral("EVENT(TRANSPORT) fd 05");
        QTest::newRow("id 21") << qint64(21) << ev << 0.0 << packet << QStringLiteral("EVENT(UNKNOWN) fd 05");
        QTest::newRow("id 18") << qint64(18) << ev << 0.0 << packet << QStringLiteral("EVENT(UNKNOWN) fd 05");
        QTest::newRow("id 98") << qint64(98) << ev << 0.0 << packet << QStringLiteral("EVENT(UNKNOWN) fd 05");
        QTest::newRow("id 0") << qint64(0) << ev << 0.0 << packet << QStringLiteral("EVENT(UNKNOWN) fd 05");
        QTest::newRow("id -1") << qint64(-1) << ev << 0.0 << packet << QStringLiteral("EVENT(UNKNOWN) fd 05");

        QTest::newRow("error") << qint64(17) << QStringLiteral("ERROR") << 0.0 << QByteArray("\xFE\x20", 2)
                               << QStringLiteral("ERROR fe 20");
        QTest::newRow("response, UTF-8") << qint64(99) << QStringLiteral("RESP") << 0.0
                                         << QStringLiteral("DAQ 2: 10 \u00b5s").toUtf8()
                                         << QStringLiteral("DAQ 2: 10 \u00b5s");

        QTest::newRow("measurement n[2]") << qint64(100) << QStringLiteral("n[2]") << 1.5 << QByteArray()
                                          << QStringLiteral("n[2] 1.50000 ");
        QTest::newRow("measurement, negative") << qint64(357) << QStringLiteral("speed") << -12345.125 << QByteArray()
                                               << QStringLiteral("speed -12345.12500 ");
        QTest::newRow("measurement ignores data") << qint64(101) << QStringLiteral("x") << 0.0
                                                  << QByteArray("\xFF") << QStringLiteral("x 0.00000 ");
    }
    void rowText()
    {
        QFETCH(qint64, id);
        QFETCH(QString, name);
        QFETCH(double, value);
        QFETCH(QByteArray, data);
        QFETCH(QString, text);
        KyReference<KyXCPData> r(new KyXCPData(id, name, value, 0, 0, 0xF0 << 24, data));
        QCOMPARE(KyXCPDataRowRenderer::rowText(*r), text);
    }

    void rowGeometry_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("microseconds");
        QTest::newRow("command, ms") << qint64(1) << QByteArray("\xFF\x00", 2) << false;
        QTest::newRow("command, us") << qint64(1) << QByteArray("\xFF\x00", 2) << true;
        QTest::newRow("long response, ms") << qint64(99) << QByteArray(70, 'r') << false;
        QTest::newRow("measurement, us") << qint64(100) << QByteArray() << true;
    }
    void rowGeometry()
    {
        QFETCH(qint64, id);
        QFETCH(QByteArray, data);
        QFETCH(bool, microseconds);
        KyTimerBase::setDefaultTimeFormatToMicroSeconds(microseconds);
        const QFontMetrics& m = *m_widget.getRowFontMetrics();
        const int c = m.averageCharWidth();
        const int s = c + c / 2;
        KyReference<KyXCPData> r = record(id, data, QStringLiteral("n[2]"), 1.5);
        const int length = KyXCPDataRowRenderer::rowText(*r).size();

        const Row row = render(r.data(), m_source.data());
        QCOMPARE(row.height, m.height() + 6);
        QCOMPARE(row.width, (length + (microseconds ? 46 : 42)) * c + 7 * s);
        QCOMPARE(row.image.size(), QSize(row.width, row.height));
    }

    void rowSharedRendererAndSelection()
    {
        KyReference<KyXCPData> a = record(1, QByteArray("\xFF\x00", 2));
        KyReference<KyXCPData> b = record(150, QByteArray(), QStringLiteral("m"), 1.0);
        QVERIFY(dynamic_cast<KyXCPDataRowRenderer*>(a->getDataRowRenderer()));
        QCOMPARE(a->getDataRowRenderer(), b->getDataRowRenderer());

        // The bottom pixel row lies below every text.
        const Row selected = render(a.data(), m_source.data(), true);
        const Row plain = render(a.data(), m_source.data(), false);
        const QPoint below(1, selected.height - 1);
        QCOMPARE(selected.image.pixelColor(below), KyPresenter::VSelectedColor);
        QCOMPARE(plain.image.pixelColor(below).alpha(), 0);
    }

    void rowHighlight_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("red");
        QTest::newRow("nothing") << QString() << false;
        QTest::newRow("row text") << QStringLiteral("CONNECT ff") << true;
        QTest::newRow("id column") << QStringLiteral("00000001") << true;
        QTest::newRow("time minus offset") << KyTimerBase::formatTime(1500000) << true;
        QTest::newRow("flags column") << QStringLiteral("----") << true;
        QTest::newRow("source drawn plainly") << QStringLiteral("xcp") << false;
        QTest::newRow("not in the row") << QStringLiteral("DISCONNECT") << false;
    }
    void rowHighlight()
    {
        QFETCH(QString, search);
        QFETCH(bool, red);
        KyReference<KyXCPData> r = record(1, QByteArray("\xFF\x00", 2));
        QCOMPARE(hasRedText(render(r.data(), m_source.data(), false, search).image), red);
    }

    void rowIdColumnShowsLow32Bits()
    {
        KyReference<KyXCPData> r = record(Q_INT64_C(0x1000000ab), QByteArray(), QStringLiteral("m"), 1.0);
        QVERIFY(hasRedText(render(r.data(), m_source.data(), false, QStringLiteral("000000ab")).image));
        QVERIFY(!hasRedText(render(r.data(), m_source.data(), false, QStringLiteral("1000000ab")).image));
    }

    void rowShortensLongSourceNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("drawnAs");
        QTest::addColumn<bool>("same");
        QTest::newRow("10 characters") << QStringLiteral("abcdefghij") << QStringLiteral("abc...hij") << true;
        QTest::newRow("long, cut") << QStringLiteral("XCP->CAN channel 1") << QStringLiteral("XCP...l 1") << true;
        QTest::newRow("9 characters kept") << QStringLiteral("abcdefghi") << QStringLiteral("abc...ghi") << false;
    }
    void rowShortensLongSourceNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, drawnAs);
        QFETCH(bool, same);
        KyReference<KyXCPData> r = record(1, QByteArray("\xFF\x00", 2));
        KyReference<OffsetSource> source(new OffsetSource(name));
        KyReference<OffsetSource> expected(new OffsetSource(drawnAs));
        QCOMPARE(render(r.data(), source.data()).image == render(r.data(), expected.data()).image, same);
    }
};

QTEST_MAIN(TestKyXCPData)
#include "tst_kyxcpdata.moc"
