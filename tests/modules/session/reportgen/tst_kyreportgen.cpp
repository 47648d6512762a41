// The session report generator: the rules of the wizard (time texts, range,
// graph range and cursor, page path), and the writer's folder, graph.png and
// HTML page, read back by independent readers (Python's html.parser, PIL).
#include "kyreportgen.h"
#include "kyreportgenthread.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QtTest>

namespace {

// The page's structure as html.parser sees it: texts of title, h1, h2, p and
// the creation line; the body's onload; ids of elements; the script's
// variable assignments.
const char* const kPageReader = R"PY(
import json, re, sys
from html.parser import HTMLParser
class R(HTMLParser):
    def __init__(self):
        super().__init__()
        self.stack = []; self.out = {"ids": [], "texts": {}, "onload": None, "script": "", "tags": []}
    def handle_starttag(self, tag, attrs):
        a = dict(attrs); self.stack.append((tag, a.get("id"))); self.out["tags"].append(tag)
        if a.get("id"): self.out["ids"].append(a["id"])
        if tag == "body": self.out["onload"] = a.get("onload")
    def handle_endtag(self, tag):
        while self.stack and self.stack[-1][0] != tag: self.stack.pop()
        if self.stack: self.stack.pop()
    def handle_data(self, data):
        if not self.stack: return
        tag, ident = self.stack[-1]
        key = ident if tag == "div" and ident else tag
        if key == "script": self.out["script"] += data; return
        self.out["texts"].setdefault(key, []).append(data.strip())
r = R(); r.feed(open(sys.argv[1], encoding="utf-8").read()); r.close()
r.out["vars"] = dict(re.findall(r"var (\w+) = ([^;]*);", r.out["script"]))
print(json.dumps(r.out))
)PY";

// Runs the reader script with -c, so the page path reaches it as sys.argv[1]. A Python that does
// not start, needs over 30 s or exits with an error gives an empty object, with its error text in
// the test log. Callers must therefore check something that has to be present before they check
// that a tag is absent, since an empty page would pass the latter.
QJsonObject readPage(const QString& path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QLatin1String(kPageReader), path});
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        qWarning() << python.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// Size and the colour of one pixel of a PNG as PIL reads it.
QString readPng(const QString& path, int x, int y)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                                 "print(im.format, im.size[0], im.size[1], im.convert('RGB').getpixel((%1, %2)))")
                      .arg(x)
                      .arg(y),
                  path});
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return QString::fromUtf8(python.readAllStandardError());
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}

// The key is a tag name, or the id for text directly inside a div that has one. The reader strips
// each piece of text, so the white space between tags arrives as empty strings; these are dropped
// here. A missing key gives an empty list.
QStringList texts(const QJsonObject& page, const QString& key)
{
    QStringList list;
    for (const QJsonValue& v : page.value(QStringLiteral("texts")).toObject().value(key).toArray())
        if (!v.toString().isEmpty())
            list << v.toString();
    return list;
}

QStringList ids(const QJsonObject& page)
{
    QStringList list;
    for (const QJsonValue& v : page.value(QStringLiteral("ids")).toArray())
        list << v.toString();
    return list;
}

// Runs the writer thread to its end and tells only whether it ended within 30 s, not whether the
// report succeeded; that is in the status lines and in isReportWritten(). The caller's list is
// replaced, not extended, so one list can serve several runs.
bool runWriter(KyReportGen& owner, QStringList* statuses = nullptr)
{
    KyReportGenThread thread(&owner);
    QStringList local;
    // The direct connection runs the lambda in the thread that emits. A queued one would need this
    // thread's event loop, which does not run while wait() blocks, and the lines would be missing.
    // The list needs no lock because it is read only after the wait.
    QObject::connect(&thread, &KyReportGenThread::statusMessage, &thread,
                     [&](const QString& text) { local << text; }, Qt::DirectConnection);
    thread.start();
    const bool ended = thread.wait(30000);
    if (statuses)
        *statuses = local;
    return ended;
}

} // namespace

// Qt Test runs the private slots in the order declared and calls a test once for each row of its
// _data slot. The first four tests call static functions of the generator directly; the others
// give a KyReportGen its input, run the writer thread over it and then look at the files and flags
// left behind.
class tst_KyReportGen : public QObject
{
    Q_OBJECT
private slots:
    void timeText_data();
    void timeText();
    void range_data();
    void range();
    void graphRangeAndCursor_data();
    void graphRangeAndCursor();
    void pagePath_data();
    void pagePath();
    void pageWithGraph();
    void pageWithoutGraphOrClip();
    void pageNamedWithoutSuffix();
    void unwritableFolder();
    void browserOpensOnlyAWrittenReport();
};

void tst_KyReportGen::timeText_data()
{
    QTest::addColumn<qint64>("us");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "00:00:00,000.000";
    // 1234567 us is 1 s, 234 ms and 567 us: the comma comes before the milliseconds and the point
    // before the microseconds.
    QTest::newRow("micro and milli") << qint64(1234567) << "00:00:01,234.567";
    QTest::newRow("minute carry") << qint64(61000001) << "00:01:01,000.001";
    QTest::newRow("hours") << qint64(3600000000LL * 2 + 59 * 60000000LL + 59999999) << "02:59:59,999.999";
    // Hours are not wrapped into days: 25 h stays "25:00:00,000.000".
    QTest::newRow("over a day") << qint64(3600000000LL * 25) << "25:00:00,000.000";
}

void tst_KyReportGen::timeText()
{
    QFETCH(qint64, us);
    QFETCH(QString, text);
    QCOMPARE(KyReportGen::timeText(us), text);
}

void tst_KyReportGen::range_data()
{
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<bool>("valid");
    QTest::newRow("ordered") << qint64(0) << qint64(1) << true;
    // The end must lie strictly after the start, so a range of no length is refused.
    QTest::newRow("equal bookmarks") << qint64(500) << qint64(500) << false;
    QTest::newRow("end before start") << qint64(600) << qint64(500) << false;
    // This pair is in ascending order, so only the negative start can make it invalid. A start of
    // 0 is accepted, as the first row shows.
    QTest::newRow("no start") << qint64(-1) << qint64(500) << false;
    QTest::newRow("no end") << qint64(0) << qint64(-1) << false;
}

void tst_KyReportGen::range()
{
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(bool, valid);
    QCOMPARE(KyReportGen::isValidRange(start, end), valid);
}

// The graph range is the report range widened on both sides by 7 % of its length and kept within 0
// and the session end. The cursor columns are pixels: for the first row the margin is 700000 of
// 11400000 us, so 1000 * 700000 / 11400000 = 61, plus canvas x 100 and 6 more gives 167; the width
// is 877 - 22 = 855.
void tst_KyReportGen::graphRangeAndCursor_data()
{
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<qint64>("sessionEnd");
    QTest::addColumn<qint64>("rangeStart");
    QTest::addColumn<qint64>("rangeEnd");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("width");
    // Canvas x 100, width 1000 in every row.
    QTest::newRow("margins inside")
        << qint64(10000000) << qint64(20000000) << qint64(60000000) << qint64(9300000)
        << qint64(20700000) << qint64(61 + 106) << qint64(877 - 22);
    QTest::newRow("start clamped at 0")
        << qint64(100) << qint64(1100) << qint64(60000000) << qint64(30) << qint64(1170)
        << qint64(1000 * 70 / 1140 + 106) << qint64(1000 * 1000 / 1140 - 22);
    // The margin is 70000, so the end would be 2070000 but stops at the session end, 2010000. The
    // cursor is scaled by the clamped length of 1080000, which gives 64 + 106 = 170 and 925 - 22 =
    // 903.
    QTest::newRow("end clamped at session end")
        << qint64(1000000) << qint64(2000000) << qint64(2010000) << qint64(930000) << qint64(2010000)
        << qint64(1000 * 70000 / 1080000 + 106) << qint64(1000 * 1000000 / 1080000 - 22);
    // 7 % of 99 is 6.93, cut to 6, hence the end at 105. The start would be -6 and is held at 0,
    // which leaves no left margin: the offset is just 106, and the width is 942 - 22 = 920.
    QTest::newRow("margin truncates") << qint64(0) << qint64(99) << qint64(1000) << qint64(0) << qint64(105)
                                      << qint64(106) << qint64(1000 * 99 / 105 - 22);
}

void tst_KyReportGen::graphRangeAndCursor()
{
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(qint64, sessionEnd);
    // Starting from -1, a value no row expects, shows up an output that was not set.
    qint64 rangeStart = -1, rangeEnd = -1;
    KyReportGen::graphRange(start, end, sessionEnd, rangeStart, rangeEnd);
    QTEST(rangeStart, "rangeStart");
    QTEST(rangeEnd, "rangeEnd");
    qint64 offset = 0, width = 0;
    QVERIFY(KyReportGen::graphCursor(start, end, rangeStart, rangeEnd, QRect(100, 20, 1000, 500), offset, width));
    QTEST(offset, "offset");
    QTEST(width, "width");
    // A graph range without length leaves both as they were.
    offset = 7;
    width = 9;
    // Passing the range end twice makes a length of 0, by which the scale could not be divided.
    // The call must return false, and the values set just before prove that it wrote nothing.
    QVERIFY(!KyReportGen::graphCursor(start, end, rangeEnd, rangeEnd, QRect(100, 20, 1000, 500), offset, width));
    QCOMPARE(offset, qint64(7));
    QCOMPARE(width, qint64(9));
}

void tst_KyReportGen::pagePath_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("path");
    QTest::newRow("html") << "/r/drive.html" << "/r/drive.html";
    QTest::newRow("other suffix kept") << "/r/my.report" << "/r/my.report";
    QTest::newRow("no suffix") << "/r/drive" << "/r/drive.html";
    // Only the last part of the path decides: the dot in "/r.d" does not count as a suffix.
    QTest::newRow("dot in directory only") << "/r.d/drive" << "/r.d/drive.html";
    // An empty entry stays empty instead of turning into a page called ".html".
    QTest::newRow("empty") << "" << "";
}

void tst_KyReportGen::pagePath()
{
    QFETCH(QString, typed);
    QTEST(KyReportGen::reportPagePath(typed), "path");
}

void tst_KyReportGen::pageWithGraph()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Two dots in the name, so that the folder check below covers the replacement of both.
    const QString pagePath = dir.filePath(QStringLiteral("my.report.html"));
    KyReportGen owner(nullptr, nullptr);
    owner.setReport(pagePath, QStringLiteral("Drive <b>A</b> & \"B\""),
                    QStringLiteral("</p><script>alert(1)</script>"), 2000000, 12000000);
    QImage image(640, 360, QImage::Format_RGB32);
    image.fill(QColor(10, 20, 30));
    // One pixel away from the centre in a colour of its own: a scaled, mirrored or shifted image
    // would have the background colour at that place.
    image.setPixel(600, 300, qRgb(200, 100, 50));
    owner.setGraph(QStringLiteral("Speed </h2><img src=x>"), image, 123, 456);

    QStringList statuses;
    QVERIFY(runWriter(owner, &statuses));
    QCOMPARE(statuses, (QStringList{QStringLiteral("Creating graph ..."), QStringLiteral("Report succesfully created!")}));
    QVERIFY(owner.isReportWritten());

    // my.report.html gets the folder my_report_html beside it.
    const QString folder = dir.filePath(QStringLiteral("my_report_html"));
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(readPng(folder + QStringLiteral("/graph.png"), 600, 300), QStringLiteral("PNG 640 360 (200, 100, 50)"));

    const QJsonObject page = readPage(pagePath);
    QVERIFY(!page.isEmpty());
    // Title, description and presenter text arrive as the texts typed, not
    // as markup.
    QCOMPARE(texts(page, QStringLiteral("h1")), QStringList{QStringLiteral("Drive <b>A</b> & \"B\"")});
    // Only the beginning is compared; what follows the comma is left open.
    QVERIFY(texts(page, QStringLiteral("title")).value(0).startsWith(QStringLiteral("Drive <b>A</b> & \"B\", ")));
    QCOMPARE(texts(page, QStringLiteral("p")), QStringList{QStringLiteral("</p><script>alert(1)</script>")});
    QCOMPARE(texts(page, QStringLiteral("h2")), QStringList{QStringLiteral("Speed </h2><img src=x>")});
    const QStringList tags = page.value(QStringLiteral("tags")).toVariant().toStringList();
    // The one script is the page's own. The script typed into the description would make a second
    // if it were written as markup.
    QCOMPARE(tags.count(QStringLiteral("script")), 1);
    QVERIFY(!tags.contains(QStringLiteral("img")));
    QVERIFY(!tags.contains(QStringLiteral("b")));
    QVERIFY(texts(page, QStringLiteral("lnks")).value(0).startsWith(QStringLiteral("Report created ")));
    QCOMPARE(page.value(QStringLiteral("onload")).toString(), QStringLiteral("initGraph()"));
    QCOMPARE(ids(page), (QStringList{QStringLiteral("mask"), QStringLiteral("lnks"), QStringLiteral("body"),
                                     QStringLiteral("content"), QStringLiteral("graph_canvas")}));
    const QJsonObject vars = page.value(QStringLiteral("vars")).toObject();
    QCOMPARE(vars.value(QStringLiteral("start_offset")).toString(), QStringLiteral("123"));
    QCOMPARE(vars.value(QStringLiteral("graph_area_width")).toString(), QStringLiteral("456"));
    // The video time is the length of the range in seconds, not its end: 12000000 - 2000000 us
    // gives 10. The reader takes the assignments from the script as text, hence the comparison
    // with strings.
    QCOMPARE(vars.value(QStringLiteral("end_video_time")).toString(), QStringLiteral("10"));
    QVERIFY(page.value(QStringLiteral("script")).toString().contains(QStringLiteral("\"my_report_html/graph.png\"")));
}

void tst_KyReportGen::pageWithoutGraphOrClip()
{
    QTemporaryDir dir;
    const QString pagePath = dir.filePath(QStringLiteral("plain.html"));
    KyReportGen owner(nullptr, nullptr);
    // The empty title makes the writer use its default heading, checked below. Neither setGraph()
    // nor setVideo() is called, so the only status line is the final one.
    owner.setReport(pagePath, QString(), QStringLiteral("Line one"), 0, 1500000);

    QStringList statuses;
    QVERIFY(runWriter(owner, &statuses));
    QCOMPARE(statuses, QStringList{QStringLiteral("Report succesfully created!")});
    // The folder is made, empty.
    QCOMPARE(QDir(dir.filePath(QStringLiteral("plain_html"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList());
    const QJsonObject page = readPage(pagePath);
    QCOMPARE(texts(page, QStringLiteral("h1")), QStringList{QStringLiteral("Pelkora Report")});
    QCOMPARE(texts(page, QStringLiteral("p")), QStringList{QStringLiteral("Line one")});
    // The reader stores null for a body without onload. A page that could not be read would give
    // an undefined value, for which isNull() is false, so this check cannot pass by accident.
    QVERIFY(page.value(QStringLiteral("onload")).isNull());
    const QStringList tags = page.value(QStringLiteral("tags")).toVariant().toStringList();
    QVERIFY(!tags.contains(QStringLiteral("script")));
    QVERIFY(!tags.contains(QStringLiteral("canvas")));
    QVERIFY(!tags.contains(QStringLiteral("video")));
    QVERIFY(!tags.contains(QStringLiteral("h2")));
}

void tst_KyReportGen::pageNamedWithoutSuffix()
{
    // Taken as typed, a name without a dot gives a folder of the page's own
    // name and no page; the wizard's path gets ".html" first.
    QTemporaryDir dir;
    KyReportGen bare(nullptr, nullptr);
    bare.setReport(dir.filePath(QStringLiteral("drive")), QString(), QString(), 0, 1);
    QStringList statuses;
    QVERIFY(runWriter(bare, &statuses));
    // The folder "drive" is made first and then stands where the page should go, so opening that
    // path for writing fails. The message ends with the system's reason, which is not compared.
    QVERIFY(statuses.value(0).startsWith(QStringLiteral("ERROR: failed to open ") + dir.filePath(QStringLiteral("drive"))
                                         + QStringLiteral(" for writing: ")));
    QVERIFY(!bare.isReportWritten());

    KyReportGen mended(nullptr, nullptr);
    const QString path = KyReportGen::reportPagePath(dir.filePath(QStringLiteral("run")));
    mended.setReport(path, QString(), QString(), 0, 1);
    QVERIFY(runWriter(mended, &statuses));
    QCOMPARE(statuses, QStringList{QStringLiteral("Report succesfully created!")});
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("run.html"))).isFile());
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("run_html"))).isDir());
}

void tst_KyReportGen::unwritableFolder()
{
    QTemporaryDir dir;
    // A plain file takes the place of the parent directory. No folder can be made beneath it,
    // whatever rights the test runs with, which could not be relied on with a write-protected
    // directory.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    KyReportGen owner(nullptr, nullptr);
    owner.setReport(dir.filePath(QStringLiteral("file/r.html")), QString(), QString(), 0, 1);
    QStringList statuses;
    QVERIFY(runWriter(owner, &statuses));
    // The failed folder ends the run: this is the only status line, and no attempt to open the
    // page is reported.
    QCOMPARE(statuses, QStringList{QStringLiteral("ERROR: failed to create directory: ") + dir.filePath(QStringLiteral("file/r_html"))});
    QVERIFY(!owner.isReportWritten());
}

void tst_KyReportGen::browserOpensOnlyAWrittenReport()
{
    QList<QUrl> opened;
    KyReportGen::setUrlOpener([&](const QUrl& url) { opened << url; });
    QTemporaryDir dir;
    KyReportGen failed(nullptr, nullptr);
    // A name without a dot makes the writer fail, as in pageNamedWithoutSuffix().
    failed.setReport(dir.filePath(QStringLiteral("x")), QString(), QString(), 0, 1);
    QVERIFY(runWriter(failed));
    failed.openReportIfWritten();
    QVERIFY(opened.isEmpty());

    KyReportGen written(nullptr, nullptr);
    written.setReport(dir.filePath(QStringLiteral("y.html")), QString(), QString(), 0, 1);
    QVERIFY(runWriter(written));
    written.openReportIfWritten();
    // The opener is shared by all generators and refers to the local list. It is taken out before
    // the comparison because a failing QCOMPARE leaves the function at once.
    KyReportGen::setUrlOpener(nullptr);
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(dir.filePath(QStringLiteral("y.html")))});
}

QTEST_MAIN(tst_KyReportGen)
#include "tst_kyreportgen.moc"
