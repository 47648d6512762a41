/*
 * Builds CAN frames in memory, hands them one at a time to a search filter and compares the
 * returned match texts, abort flags and log messages with expected ones. A small database is
 * written to a temporary directory and loaded into a project once; the tests share it along with
 * one source. Each test makes its own filter and brackets its evaluate calls with startSearch and
 * stopSearch. What the source logs is gathered in a list that is emptied before each test, so a
 * test can count its own messages.
 */
#include <QtTest/QtTest>

#include "kycandbcsearchfilter.h"
#include "kycanframedata.h"
#include "kycansource.h"
#include "kydbccomponent.h"
#include "kydbccomponentfactory.h"
#include "kytestproject.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <atomic>

// The CAN DBC search filter on the frames of a small database: free text,
// expressions, state changes, time-out, exceptions and a database replaced
// during a search.

namespace {

// EngineSpeed is the low 16 bits, little-endian, at 0.25 rpm per bit; CoolantTemp is byte 2 with
// an offset of -40. The frame builders below encode by this layout by hand, so a change here must
// be repeated there.
const char DemoDBC[] = R"(VERSION ""


NS_ :
	CM_

BS_:

BU_: Engine Body Dash

BO_ 256 EngineData: 8 Engine
 SG_ EngineSpeed : 0|16@1+ (0.25,0) [0|16383.75] "rpm" Dash
 SG_ CoolantTemp : 16|8@1+ (1,-40) [-40|215] "degC" Dash

BO_ 512 VehicleSpeed: 8 Body
 SG_ Speed : 0|16@1+ (0.01,0) [0|655.35] "km/h" Dash

)";

// An EngineData frame with the speed in rpm (0.25 rpm per bit) at timeInUs.
KyReference<KyData> engine(int rpm, qint64 timeInUs = 0)
{
    // 3012 rpm gives raw 12048 = 0x2F10, sent as 0x10, 0x2F. Values up to 16383 rpm fit the 16
    // bits.
    const int raw = rpm * 4;
    // Byte 2 is fixed at 130, which decodes to 130 - 40 = 90 degC; the rows that search for the
    // coolant temperature depend on it.
    const uchar data[8] = {uchar(raw & 0xFF), uchar(raw >> 8), 130, 0, 0, 0, 0, 0};
    return KyReference<KyData>(new KyCANFrameData(256, data, 8, 0x2, timeInUs, timeInUs));
}

// A VehicleSpeed frame with the speed in hundredths of km/h: 500 becomes 0xF4, 0x01 and decodes to
// 5.00 km/h.
KyReference<KyData> speed(int centiKmh, qint64 timeInUs = 0)
{
    const uchar data[8] = {uchar(centiKmh & 0xFF), uchar(centiKmh >> 8), 0, 0, 0, 0, 0, 0};
    return KyReference<KyData>(new KyCANFrameData(512, data, 8, 0x2, timeInUs, timeInUs));
}

} // namespace

class TestKyCANDBCSearchFilter : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString path = m_dir.filePath(QStringLiteral("demo.dbc"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(DemoDBC);
        // Closing flushes the buffered text, so the factory below reads the complete database.
        f.close();
        QDir(m_dir.path()).mkpath(QStringLiteral("project"));
        m_project = new KyTestProject(QStringLiteral("P"), m_dir.filePath(QStringLiteral("project")));
        KyReference<KyDBCComponent> c(KyDBCComponentFactory::instance()->createFromFile(m_project.data(), path, QString()));
        QVERIFY(c);
        m_project->addDBC(c.data());
        m_dbc = qobject_cast<KyCANDBC*>(c->getDBC());
        QVERIFY(m_dbc);
        // Finding a message by name shows that the text was really parsed, not just that an object
        // was created.
        QVERIFY(m_dbc->getMessageMatching(QStringLiteral("EngineData")));
        // No channel is attached: the tests pass frames straight to the filter, and the source
        // serves as startSearch argument and as the origin of log messages.
        m_source = new KyCANSource(nullptr, -1, m_project.data());
        connect(m_source.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
    }

    void init() { m_log.clear(); }

    // Each row: the search, then frames (rpm, or -speed for VehicleSpeed;
    // time in s) and the match texts, "-" for none.
    void search_data()
    {
        // Cast to SearchType in search(): 0 for the free text rows, 1 for the expression rows.
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("trigger");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVector<int>>("frames");
        QTest::addColumn<QStringList>("matches");

        QTest::newRow("free text, case-insensitive")
            << 0 << false << "RPM" << QVector<int>{3012, -500}
            << QStringList{"EngineData.EngineSpeed 3012.000 rpm", "-"};
        // The text has to occur as a whole within a signal's line, and nothing follows the unit
        // there.
        QTest::newRow("free text, no line") << 0 << false << "km/h 9" << QVector<int>{3012, -500}
                                            << QStringList{"-", "-"};
        QTest::newRow("free text, a match after a match")
            << 0 << false << "rpm" << QVector<int>{3012, 2000, -500, 1000}
            << QStringList{"EngineData.EngineSpeed 3012.000 rpm", "EngineData.EngineSpeed 2000.000 rpm", "-",
                           "EngineData.EngineSpeed 1000.000 rpm"};
        // The speed line of the 3012 rpm frame does not contain the text, so the match comes from
        // the second signal, and only that line is returned.
        QTest::newRow("free text, a later line") << 0 << false << "0 degc" << QVector<int>{-500, 3012}
                                                 << QStringList{"-", "EngineData.CoolantTemp 90 degC"};
        QTest::newRow("expression")
            << 1 << false << "EngineData.EngineSpeed > 3000" << QVector<int>{3012, 2000, -500, 3500}
            << QStringList{"EngineData.EngineSpeed=3012.000 rpm ", "-", "-", "EngineData.EngineSpeed=3500.000 rpm "};
        // Only changes match: 3012 switches on, 3100 keeps it on, and the VehicleSpeed frame
        // leaves the condition as it was. 3000 is not above 3000 and switches off, 2000 stays off,
        // 3200 switches on again.
        QTest::newRow("state change")
            << 1 << true << "EngineData.EngineSpeed > 3000" << QVector<int>{2000, 3012, 3100, -500, 3000, 2000, 3200}
            << QStringList{"-", "[-- On  --] EngineData.EngineSpeed=3012.000 rpm ", "-", "-",
                           "[-- Off --] EngineData.EngineSpeed=3000.000 rpm ", "-",
                           "[-- On  --] EngineData.EngineSpeed=3200.000 rpm "};
        // The frames lie at 0, 40 and 80 s and only the last one matches, so minInUs has to lie
        // between 40 and 80 s, as one minute does. No signal is used, so nothing follows the state
        // prefix.
        QTest::newRow("time") << 1 << true << "time > minInUs" << QVector<int>{1000, 1000, -500}
                              << QStringList{"-", "-", "[-- On  --] "};
        // Values are remembered across frames. The first frame fails because no speed has been
        // seen yet; the second combines 5 km/h with the earlier 2000 rpm. The match text names
        // only the signal carried by the current frame.
        QTest::newRow("two messages")
            << 1 << false << "VehicleSpeed.Speed > 1 && EngineData.EngineSpeed > 1000"
            << QVector<int>{2000, -500, 2000}
            << QStringList{"-", "VehicleSpeed.Speed=5.000 km/h ", "EngineData.EngineSpeed=2000.000 rpm "};
        QTest::newRow("only messages and time are seen")
            << 1 << false << "typeof project == 'undefined' && typeof source == 'undefined' && EngineData.CoolantTemp == 90"
            << QVector<int>{1000} << QStringList{"EngineData.CoolantTemp=90 degC "};
    }

    void search()
    {
        QFETCH(int, type);
        QFETCH(bool, trigger);
        QFETCH(QString, text);
        QFETCH(QVector<int>, frames);
        QFETCH(QStringList, matches);
        KyReference<KyCANDBCSearchFilter> filter(new KyCANDBCSearchFilter(m_project.data(), m_dbc));
        // Twice in a row: every search starts with the condition Off.
        for (int run = 0; run < 2; ++run) {
            // Reusing the filter shows that a new search forgets the last one. The state change
            // row ends On, so a kept state would report Off at its first frame in the second run;
            // kept signal values would make the first frame of the two messages row match.
            filter->startSearch(KySourceSearchFilter::SearchType(type), trigger, m_source.data());
            QStringList got;
            for (int i = 0; i < frames.size(); ++i) {
                const qint64 time = qint64(i) * 40000000; // 40 s apart
                const KyReference<KyData> frame = frames[i] >= 0 ? engine(frames[i], time) : speed(-frames[i], time);
                QString matchText;
                bool abort = false;
                const bool match = filter->evaluate(frame.data(), text, Qt::CaseInsensitive, matchText, abort);
                QVERIFY(!abort);
                got << (match ? matchText : QStringLiteral("-"));
            }
            filter->stopSearch();
            QCOMPARE(got, matches);
        }
        QVERIFY2(m_log.isEmpty(), qPrintable(m_log.join('\n')));
    }

    void failuresEndTheSearch_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("message");
        // This script never returns by itself, so the filter has to interrupt it.
        QTest::newRow("time-out") << "(function () { while (true) {} })()"
                                  << "ERROR: search expression evaluation timeout";
        QTest::newRow("unknown message") << "Gearbox.Gear > 2"
                                         << "ERROR: exception evaluating search expression 'ReferenceError: Gearbox is not defined'";
        // Only the start of the message is compared; the script engine's own wording for the
        // syntax error is left open.
        QTest::newRow("syntax error") << "EngineData.EngineSpeed >" << "ERROR: exception evaluating search expression '";
    }

    void failuresEndTheSearch()
    {
        QFETCH(QString, expression);
        QFETCH(QString, message);
        KyReference<KyCANDBCSearchFilter> filter(new KyCANDBCSearchFilter(m_project.data(), m_dbc));
        filter->startSearch(KySourceSearchFilter::ExpressionSearch, false, m_source.data());
        QString matchText;
        bool abort = false;
        QElapsedTimer t;
        t.start();
        // The temporary frame reference lives until the end of the full expression, so the data
        // stays valid throughout the call.
        QVERIFY(!filter->evaluate(engine(3000).data(), expression, Qt::CaseInsensitive, matchText, abort));
        QVERIFY(abort);
        QVERIFY(t.elapsed() < 3000);
        // Reported once: a frame the source still hands over adds nothing.
        abort = false;
        QVERIFY(!filter->evaluate(engine(3000).data(), expression, Qt::CaseInsensitive, matchText, abort));
        filter->stopSearch();
        QCOMPARE(m_log.size(), 1);
        QVERIFY2(m_log[0].contains(message), qPrintable(m_log[0]));

        // A following search works again.
        filter->startSearch(KySourceSearchFilter::ExpressionSearch, false, m_source.data());
        // The same filter must evaluate normally after a restart: a failure lasts only for the
        // search in which it occurred.
        abort = false;
        QVERIFY(filter->evaluate(engine(3100).data(), "EngineData.EngineSpeed > 3000", Qt::CaseInsensitive,
                                 matchText, abort));
        filter->stopSearch();
    }

    void noDatabaseAndOtherData()
    {
        KyReference<KyCANDBCSearchFilter> filter(new KyCANDBCSearchFilter(m_project.data(), nullptr));
        QCOMPARE(filter->getObjectText(), QStringLiteral("CAN DBC search filter"));
        filter->startSearch(KySourceSearchFilter::FreeTextSearch, false, m_source.data());
        QString matchText;
        bool abort = false;
        QVERIFY(!filter->evaluate(engine(3000).data(), QStringLiteral("rpm"), Qt::CaseInsensitive, matchText, abort));
        // The database arrives while the search is running; the next evaluate must use it without
        // another startSearch.
        filter->setDBC(KyReference<KyCANDBC>(m_dbc));
        QVERIFY(filter->evaluate(engine(3000).data(), QStringLiteral("rpm"), Qt::CaseInsensitive, matchText, abort));
        // An identifier the database does not know.
        const uchar data[8] = {};
        KyReference<KyData> unknown(new KyCANFrameData(0x7FF, data, 8, 0x2, 0, 0));
        QVERIFY(!filter->evaluate(unknown.data(), QStringLiteral(""), Qt::CaseInsensitive, matchText, abort));
        filter->stopSearch();
    }

    void setDBCDuringASearch()
    {
        // The worker evaluates while the GUI thread swaps the database.
        KyReference<KyCANDBCSearchFilter> filter(new KyCANDBCSearchFilter(m_project.data(), m_dbc));
        std::atomic<bool> running{true};
        std::atomic<int> evaluated{0};
        std::atomic<int> matched{0};
        // The lambda uses the locals by reference, so the thread has to finish before this
        // function returns. The whole search, from start to stop, runs on the worker.
        QThread* worker = QThread::create([&] {
            filter->startSearch(KySourceSearchFilter::FreeTextSearch, false, m_source.data());
            const KyReference<KyData> frame = engine(3000);
            while (running.load()) {
                QString matchText;
                bool abort = false;
                if (filter->evaluate(frame.data(), QStringLiteral("rpm"), Qt::CaseInsensitive, matchText, abort))
                    ++matched;
                ++evaluated;
            }
            filter->stopSearch();
        });
        worker->start();
        QElapsedTimer t;
        t.start();
        int swaps = 0;
        while (t.elapsed() < 1500) {
            KyReference<KyCANDBC> replacement(new KyCANDBC);
            // Even swaps install an empty database, in which nothing matches, odd ones the demo
            // database. The local reference to the replacement ends with each pass, so the filter
            // needs its own for as long as the worker may use it.
            filter->setDBC(swaps % 2 ? KyReference<KyCANDBC>(m_dbc) : replacement);
            ++swaps;
        }
        filter->setDBC(KyReference<KyCANDBC>(m_dbc));
        // Read after the demo database is back in place; the count can then only keep growing if
        // the worker picks that database up.
        const int before = matched.load();
        QVERIFY(QTest::qWaitFor([&] { return matched.load() > before; }, 2000)); // applies from a following frame
        running.store(false);
        QVERIFY(worker->wait(5000));
        delete worker;
        // Both minimums ensure that evaluations and swaps really overlapped many times, with
        // neither side blocking the other for most of the run.
        QVERIFY(evaluated.load() > 100);
        QVERIFY(swaps > 100);
    }

private:
    // Members are destroyed in reverse order, so the directory is removed only after the source
    // and project references are gone.
    QTemporaryDir m_dir;
    KyReference<KyTestProject> m_project;
    // Not owned here: the component created in initTestCase is handed to the project, and this
    // pointer relies on it staying there.
    KyCANDBC* m_dbc = nullptr;
    KyReference<KyCANSource> m_source;
    QStringList m_log;
};

QTEST_MAIN(TestKyCANDBCSearchFilter)
#include "tst_kycandbcsearchfilter.moc"
