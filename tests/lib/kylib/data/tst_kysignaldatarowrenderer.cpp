/*
 * Checks the size and the pixels of the row that a signal record's renderer paints. The tests go
 * through render(), which draws a fresh record stamped 3.5 s into a pixmap and returns width,
 * height and image. Expected sizes are computed from the font metrics of the same m_widget that is
 * handed to the renderer, so they hold for whatever font that widget uses. The time format is
 * process-wide state, which is why cleanup() puts it back after a test.
 */
#include <QtTest/QtTest>

#include "kydatarowrenderer.h"
#include "kydatarowwidget.h"
#include "kypresenter.h"
#include "kyreference.h"
#include "kysignaldata.h"
#include "kytestrowwidget.h"
#include "kytestfont.h"
#include "kytestslavesource.h"
#include "kytimerbase.h"

#include <QtGui/QImage>
#include <QtGui/QPixmap>

namespace {

// A source named "sig" whose presentation time starts at 2 s.
class OffsetSource : public KyTestSlaveSource
{
public:
    OffsetSource() : KyTestSlaveSource(nullptr, QStringLiteral("sig")) {}
    qint64 getPresentationTimeOffsetInUs() const override { return 2000000; }
};

using RowWidget = KyTestRowWidget;

// Looks for one nearly opaque, clearly red pixel. The limits leave room for antialiasing: a
// blended edge pixel may miss them, but the core of a red glyph passes, while black or grey text
// fails on the red limit or on green and blue.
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

} // namespace

class TestKySignalDataRowRenderer : public QObject
{
    Q_OBJECT

    struct Row
    {
        int width = 0;
        int height = 0;
        QImage image;
    };

    Row render(double value, bool selected, const QString& highlight = QString())
    {
        // Set on each call, so a call without a highlight also clears the one left by the call
        // before it.
        m_widget.highlight = highlight;
        KyReference<KySignalData> record(new KySignalData(value, 3500000, 0));
        Row row;
        QPixmap pixmap;
        record->getDataRowRenderer()->renderRow(record.data(), m_source.data(), row.width, row.height, pixmap,
                                                selected, &m_widget);
        // A fixed format with an alpha channel lets the tests tell untouched pixels (alpha 0) from
        // painted ones, whatever format the platform's pixmap has.
        row.image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        return row;
    }

    RowWidget m_widget;
    KyReference<OffsetSource> m_source{new OffsetSource};

private slots:
    void cleanup() { KyTimerBase::setDefaultTimeFormatToMicroSeconds(false); }

    void geometry_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("microseconds");
        QTest::newRow("1, ms") << 1.0 << false;
        QTest::newRow("12345, ms") << 12345.0 << false;
        QTest::newRow("-0.5, us") << -0.5 << true;
    }
    void geometry()
    {
        QFETCH(double, value);
        QFETCH(bool, microseconds);
        KyTimerBase::setDefaultTimeFormatToMicroSeconds(microseconds);
        const QFontMetrics& m = *m_widget.getRowFontMetrics();
        const int w = m.averageCharWidth();
        // One and a half character widths in integer arithmetic: w = 7 gives 7 + 3 = 10.
        const int d = w + w / 2;
        // Five decimals are printed, so 1.0 gives "V 1.00000" with 9 characters, 12345.0 gives 13
        // and -0.5 gives 10.
        const int valueLength = QString::asprintf("V %5.5lf", value).size();

        const Row row = render(value, false);
        QCOMPARE(row.height, m.height() + 6);
        // For 1.0 in milliseconds this is (42 + 9) * w + 7 * d. The microsecond format takes four
        // more characters, so -0.5 gives (46 + 10) * w + 7 * d.
        QCOMPARE(row.width, w * ((microseconds ? 46 : 42) + valueLength) + 7 * d);
        QCOMPARE(row.image.size(), QSize(row.width, row.height));
    }

    void widthGrowsWithTheValueText()
    {
        const int w = m_widget.getRowFontMetrics()->averageCharWidth();
        const Row one = render(1.0, false);
        const Row thousand = render(1000.0, false);
        // "1000.00000" has three characters more than "1.00000", and the rest of the row keeps its
        // width.
        QCOMPARE(thousand.width - one.width, 3 * w);
        QCOMPARE(thousand.height, one.height);
    }

    void selectionFillsTheRow()
    {
        // The bottom rows of the pixmap lie below every text.
        const Row selected = render(1.5, true);
        const Row plain = render(1.5, false);
        const QPoint below(1, selected.height - 1);
        QCOMPARE(selected.image.pixelColor(below), KyPresenter::VSelectedColor);
        QCOMPARE(plain.image.pixelColor(below).alpha(), 0);
        // Text was drawn on the transparent row.
        bool painted = false;
        for (int x = 0; x < plain.width && !painted; ++x)
            for (int y = 0; y < plain.height && !painted; ++y)
                painted = plain.image.pixelColor(x, y).alpha() > 0;
        QVERIFY(painted);
    }

    void highlightMarksMatches()
    {
        QVERIFY(!hasRedText(render(1.5, false).image));
        // The pattern is lower case and shorter than the drawn "V 1.50000", so this needs a match
        // that ignores case and accepts part of the text.
        QVERIFY(hasRedText(render(1.5, false, QStringLiteral("v 1.5")).image));
        // The time column is highlighted too: 3.5 s - 2 s offset.
        QVERIFY(hasRedText(render(1.5, false, KyTimerBase::formatTime(1500000)).image));
        // The source column is drawn plainly.
        QVERIFY(!hasRedText(render(1.5, false, QStringLiteral("sig")).image));
    }
};

QTEST_MAIN(TestKySignalDataRowRenderer)
#include "tst_kysignaldatarowrenderer.moc"
