// Bookmarks plot: dashed lines at the bookmarks' times, comments stacked
// downwards, nothing outside the canvas, following the current session.

#include "kybookmark.h"
#include "kygraphbookmarksplot.h"
#include "kysession.h"
#include "kytestproject.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QtTest>

#include <qwt_scale_map.h>

class TestKyGraphBookmarksPlot : public QObject
{
    Q_OBJECT

private slots:
    void linesAndStackedLabels();

private:
    // The item drawn on a white 400 x 200 canvas showing 0 .. 10,000 µs.
    static QImage render(const KyGraphBookmarksPlot& item)
    {
        QImage image(400, 200, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QwtScaleMap x;
        x.setScaleInterval(0, 10000);
        x.setPaintInterval(0, 400);
        item.draw(&painter, x, QwtScaleMap(), QRectF(0, 0, 400, 200));
        return image;
    }
    static int blueIn(const QImage& image, const QRect& r)
    {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += image.pixelColor(x, y) == QColor(Qt::blue);
        return n;
    }
};

void TestKyGraphBookmarksPlot::linesAndStackedLabels()
{
    QTemporaryDir dir;
    KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("P"), dir.path()));
    KyReference<KySession> session(new KySession(project->getRecordTimer()));
    for (const char* comment : { "first", "second", "third" })
        session->addBookmark(new KyBookmark(2500, QString::fromLatin1(comment)));
    session->addBookmark(new KyBookmark(5000));  // line only
    session->addBookmark(new KyBookmark(20000, QStringLiteral("outside")));

    KyGraphBookmarksPlot item(project.data());
    QCOMPARE(blueIn(render(item), QRect(0, 0, 400, 200)), 0); // no session yet
    project->setCurrentSession(session.data());
    const QImage image = render(item);

    // Dashed lines at x = 100 and 200, over the canvas height.
    QVERIFY(blueIn(image, QRect(100, 0, 1, 200)) > 60);
    QVERIFY(blueIn(image, QRect(200, 0, 1, 200)) > 60);
    QCOMPARE(blueIn(image, QRect(201, 0, 199, 200)), 0); // no label for the line-only one, nothing outside

    // Three labels right of the line, each its own height + 2 lower.
    const QFontMetrics metrics{ QFont() };
    const QRect first = metrics.boundingRect(QStringLiteral("first"));
    const int step = first.height() + 2;
    for (int i = 0; i < 3; ++i)
        QVERIFY2(blueIn(image, QRect(104, 3 + i * step, 60, first.height())) > 0, qPrintable(QString::number(i)));
    QCOMPARE(blueIn(image, QRect(104, 3 + 3 * step, 60, 200 - 3 - 3 * step)), 0);

    // Label placement starts from the top at every repaint.
    QCOMPARE(render(item), image);

    // A list change is taken; no session: nothing.
    session->addBookmark(new KyBookmark(7500, QStringLiteral("late")));
    QVERIFY(blueIn(render(item), QRect(300, 0, 1, 200)) > 60);
    project->setCurrentSession(nullptr);
    QCOMPARE(blueIn(render(item), QRect(0, 0, 400, 200)), 0);
}

QTEST_MAIN(TestKyGraphBookmarksPlot)
#include "tst_kygraphbookmarksplot.moc"
