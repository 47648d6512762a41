// The XCP characteristic view end to end: the plug-in as the presenter
// factory loads it, the value table of each characteristic kind against the
// test slave's memory, edits reaching the slave over UDP on 127.0.0.1 as the
// raw bytes computed here, refused edits without a running master, the
// increment and decrement steps, the visibility rules of graph and table and
// the project file round trip with the delayed lookup. Main thread.
#include "kyxcpviewfixture.h"

#include "kycommandmap.h"
#include "kyglobalsettings.h"
#include "kypropertydescriptor.h"
#include "kyxcpcharacteristicviewwidget.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QValidator>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtWidgets/QAction>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTableWidget>
#include <QtXml/QDomDocument>

#include <algorithm>
#include <vector>

using namespace kyxcpview;

namespace {
QStringList logLines(const QSignalSpy& spy)
{
    QStringList lines;
    for (const QList<QVariant>& a : spy)
        lines << a.first().toString();
    return lines;
}
} // namespace

class TestKyXCPCharacteristicView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(Fixture::loadPlugin(), "xcp_presenter not found in plugins/presenter"); }
    void init() { QVERIFY(m_f.start()); }
    void cleanup()
    {
        QLocale::setDefault(QLocale::c());
        delete m_widget.data();
        m_presenter.reset();
        m_f.stop();
    }

    // The plug-in's entry and the resources it registers: the seven
    // commands in order with their labels and keys, the QML type, the menu
    // entry; only characteristic sources are accepted.
    void plugin()
    {
        QPluginLoader loader(QCoreApplication::applicationDirPath()
                             + QStringLiteral("/plugins/presenter/libxcp_presenter.so"));
        QCOMPARE(loader.metaData().value("IID").toString(),
                 QStringLiteral("com.drevant.presenter.xcp.CharacteristicView"));
        QCOMPARE(loader.metaData().value("className").toString(), QStringLiteral("KyXCPCharacteristicViewDescriptor"));
        QCOMPARE(loader.instance(), static_cast<QObject*>(Fixture::descriptor()));
        QCOMPARE(KyPresenterFactory::instance()->getPresenterList().value(QStringLiteral("xcp-characteristic-view")),
                 QStringLiteral("XCP Characteristic viewer"));

        const KyReference<KyCommandMap> map = KyGlobalSettings::instance()->getCommandMap();
        const QStringList expected{"XCP.EditValue|Edit selected value|",
                                   "XCP.ToggleName|Show/Hide name|N",
                                   "XCP.ToggleDescription|Show/Hide description|I",
                                   "XCP.ToggleGraph|Show/Hide graph|G",
                                   "XCP.ToggleMapTable|Show/Hide map value table|M",
                                   "XCP.IncrementValue|Increment selected value|+",
                                   "XCP.DecrementValue|Deceremnt selected value|-"};
        for (const QString& row : expected) {
            const QStringList f = row.split(QLatin1Char('|'));
            const KyReference<KyCommand> c = map->getCommand(f.at(0));
            QVERIFY2(c, qPrintable(f.at(0)));
            QCOMPARE(c->getLabel(), f.at(1));
            QCOMPARE(c->getDefaultTargetShortcut(), f.at(2));
        }

        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import com.drevant.Pelkora 1.0\nGraphAxisFormatter {}", QUrl());
        std::unique_ptr<QObject> formatter(component.create());
        QVERIFY2(formatter, qPrintable(component.errorString()));
        QCOMPARE(formatter->metaObject()->className(), "KyGraphAxisFormatter");

        QVERIFY(!Fixture::descriptor()->isSourceCompatible(m_f.xcp.data(), nullptr));
        QVERIFY(Fixture::descriptor()->isSourceCompatible(m_f.characteristic(QStringLiteral("Map")), nullptr));
    }

    // Each kind's table: cells are the slave's values through CM_Lin; the
    // edited cell writes the element the layout names, whose raw bytes reach
    // the slave, and the cell shows the stored text.
    void tableLayout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QList<quint32>>("cellAddresses"); // row by row
        QTest::addColumn<int>("editRow");
        QTest::addColumn<int>("editColumn");
        QTest::addColumn<quint32>("editAddress");

        QList<quint32> curve, map, block;
        for (quint32 r = 0; r < 5; ++r)
            curve << Base + 2 * r;
        for (quint32 r = 0; r < 4; ++r)
            for (quint32 c = 0; c < 3; ++c)
                map << Base + 0x10 + 2 * (r + 4 * c);
        for (quint32 r = 0; r < 4; ++r)
            for (quint32 c = 0; c < 2; ++c)
                block << Base + 0x30 + 2 * (c + 2 * ((r % 2) + 2 * (r / 2)));
        QTest::newRow("CURVE row 3 is element 3") << "Curve" << 5 << 1 << curve << 3 << 0 << Base + 6;
        QTest::newRow("MAP cell (3, 2) is element (x 3, y 2)")
            << "Map" << 4 << 3 << map << 3 << 2 << Base + 0x10 + 2 * (3 + 4 * 2);
        QTest::newRow("VAL_BLK cell (3, 1) is element (1, 1, 1)")
            << "Blk" << 4 << 2 << block << 3 << 1 << Base + 0x30 + 2 * (1 + 2 * (1 + 2 * 1));
        QTest::newRow("VALUE in one cell") << "Gain" << 1 << 1 << QList<quint32>{Base + 0x42} << 0 << 0
                                           << Base + 0x42;
    }
    void tableLayout()
    {
        QFETCH(QString, name);
        QFETCH(int, rows);
        QFETCH(int, columns);
        QFETCH(QList<quint32>, cellAddresses);
        QFETCH(int, editRow);
        QFETCH(int, editColumn);
        QFETCH(quint32, editAddress);
        QVERIFY(open(name));
        QTableWidget* t = m_widget->table();
        QVERIFY(!t->isHidden());
        QCOMPARE(t->rowCount(), rows);
        QCOMPARE(t->columnCount(), columns);
        const QByteArray memory = m_f.slave->memory();
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                QCOMPARE(t->item(r, c)->text(), linText(rawAt(memory, cellAddresses.at(r * columns + c))));
        if (name == QLatin1String("Gain"))
            QCOMPARE(t->verticalHeaderItem(0)->text(), QStringLiteral("V"));
        if (name == QLatin1String("Curve"))
            QCOMPARE(t->verticalHeaderItem(4)->text().trimmed(), QStringLiteral("40"));

        QVERIFY(m_f.armAndConnect());
        // 12.5 is raw 23; the comma is read as a decimal point.
        t->item(editRow, editColumn)->setText(QStringLiteral("12,5"));
        QCOMPARE(t->item(editRow, editColumn)->text(), linText(23));
        QVERIFY(QTest::qWaitFor([&] { return rawAt(m_f.slave->memory(), editAddress) == 23; }, 5000));
        // Nothing else changed.
        QByteArray expected = memory;
        qToLittleEndian<quint16>(23, expected.data() + (editAddress - Base));
        QCOMPARE(m_f.slave->memory(), expected);
    }

    // A VALUE with a table conversion shows its verbal text; an ASCII
    // characteristic has no table.
    void otherKinds()
    {
        QVERIFY(open(QStringLiteral("Sw")));
        QCOMPARE(m_widget->table()->item(0, 0)->text(), QStringLiteral("On"));
        delete m_widget.data();
        m_presenter.reset();
        QVERIFY(open(QStringLiteral("Txt")));
        QVERIFY(m_widget->table()->isHidden());
    }

    // A block of 900 million values (the table's rows and cells were
    // counted in 32 bits and the program went down filling them) shows a
    // message naming it in the table's place; the next characteristic shows
    // its table again.
    void tooManyValues()
    {
        QVERIFY(open(QStringLiteral("HugeBlk")));
        QVERIFY(m_widget->table()->isHidden());
        QCOMPARE(m_widget->table()->rowCount(), 0);
        QVERIFY(!m_widget->tableMessageLabel()->isHidden());
        QCOMPARE(m_widget->tableMessageLabel()->text(),
                 QStringLiteral("HugeBlk: 900000000 values are too many to show in a table (at most 65536)"));
        delete m_widget.data();
        m_presenter.reset();
        QVERIFY(open(QStringLiteral("Blk")));
        QVERIFY(m_widget->tableMessageLabel()->isHidden());
        QCOMPARE(m_widget->table()->rowCount() * m_widget->table()->columnCount(), 8);
    }

    // A failed download's message longer than the window is wide wraps onto
    // as many lines as it needs (the pane grows for them) and is the line's
    // tool tip whole.
    void longDownloadErrorShownWhole()
    {
        QVERIFY(open(QStringLiteral("Map")));
        m_widget->resize(240, 400);
        m_widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_widget.data()));
        const QString message = QStringLiteral("ERROR: calibration download failed: address 0x1026, error -5 (ERR "
                                               "0x24), and then some more words to pass the width");
        m_widget->showDownloadError(message);
        QLabel* line = m_widget->downloadErrorLabel();
        QCOMPARE(line->toolTip(), message);
        QTRY_VERIFY(line->height() >= line->heightForWidth(line->width()));
        QVERIFY(line->heightForWidth(line->width()) > line->fontMetrics().height());
    }

    // Return opens the editor (the table has no edit triggers); the typed
    // value is written and downloaded once, although the commit handler then
    // replaces the cell's text; a refill writes nothing.
    void returnDownloadsOnce()
    {
        QVERIFY(open(QStringLiteral("Map")));
        m_widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_widget));
        QVERIFY(m_f.armAndConnect());
        QTableWidget* t = m_widget->table();
        t->setCurrentCell(1, 2);
        QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(t->item(1, 2)).center());
        QVERIFY(!t->findChild<QLineEdit*>());
        QTest::keyClick(t, Qt::Key_Return);
        auto* editor = t->findChild<QLineEdit*>();
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("30.5"));
        const int countBefore = m_presenter->getUpdateCount();
        QTest::keyClick(editor, Qt::Key_Return);
        const quint32 address = Base + 0x10 + 2 * (1 + 4 * 2);
        QVERIFY(QTest::qWaitFor([&] { return rawAt(m_f.slave->memory(), address) == 59; }, 5000));
        QCOMPARE(t->item(1, 2)->text(), linText(59));
        QTest::qWait(200);
        QCOMPARE(m_f.received(0xF0), 1); // DOWNLOAD
        QCOMPARE(m_f.received(0xF6), 1); // SET_MTA

        const int countAfter = m_presenter->getUpdateCount();
        QVERIFY(countAfter > countBefore);
        m_presenter->updateMapTable();
        QCOMPARE(m_presenter->getUpdateCount(), countAfter);
        QTest::qWait(100);
        QCOMPARE(m_f.received(0xF0), 1);
    }

    // An edit reaches the slave at once while no DTO flows: the queued
    // download wakes the master's read instead of waiting for the end of
    // its 100 ms slice (median over 21 edits; about 50 ms without the wake).
    void editDownloadsAtOnce()
    {
        QVERIFY(open(QStringLiteral("Map")));
        QVERIFY(m_f.armAndConnect());
        QTableWidgetItem* item = m_widget->table()->item(3, 2);
        const quint32 address = Base + 0x10 + 2 * (3 + 4 * 2);
        std::vector<qint64> latencies;
        for (int i = 0; i < 21; ++i) {
            const quint16 raw = quint16(200 + i);
            QElapsedTimer clock;
            clock.start();
            item->setText(QString::number(0.5 * raw + 1));
            QVERIFY(QTest::qWaitFor([&] { return rawAt(m_f.slave->memory(), address) == raw; }, 5000));
            latencies.push_back(clock.elapsed());
            QTest::qWait(3); // the master back in its read
        }
        std::sort(latencies.begin(), latencies.end());
        QVERIFY2(latencies[10] < 20, qPrintable(QString::number(latencies[10])));
    }

    // Whenever the master's session is not connected an edit is refused:
    // image unchanged, the cell shows the stored text, the view and the log
    // say why, no DOWNLOAD reaches the slave. Without a project running; on
    // UDP with nothing listening (the worker exists, its CONNECT failed);
    // on TCP once the slave went away mid-session and the reconnected
    // session's CONNECT got no answer.
    void refusedWhileNotConnected_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("project not armed") << "idle";
        QTest::newRow("UDP, nothing listening") << "udp";
        QTest::newRow("TCP, slave gone mid-session") << "tcp";
    }
    void refusedWhileNotConnected()
    {
        QFETCH(QString, situation);
        if (situation == QLatin1String("tcp")) {
            m_f.stop();
            QVERIFY(m_f.start(true));
        }
        QVERIFY(open(QStringLiteral("Map")));
        QSignalSpy projectLog(m_f.project.data(), &KyComponent::newLogMessage);
        const auto connectFailed = [&] {
            return !logLines(projectLog).filter(QStringLiteral("ERROR: XCP CONNECT failed")).isEmpty();
        };
        if (situation == QLatin1String("udp")) {
            m_f.server->stopServing();
            QVERIFY(kyTestArm(m_f.project.data()));
            QVERIFY(QTest::qWaitFor(connectFailed, 10000));
        } else if (situation == QLatin1String("tcp")) {
            QVERIFY(m_f.armAndConnect());
            m_f.slave->silenceNext(0xFF, 1000);
            m_f.server->dropTcpClient();
            QVERIFY(QTest::qWaitFor(connectFailed, 10000));
        }
        QSignalSpy log(m_presenter.data(), &KyComponent::newLogMessage);
        QTableWidget* t = m_widget->table();
        const QString before = t->item(3, 2)->text();
        t->item(3, 2)->setText(QStringLiteral("12.5"));
        QCOMPARE(t->item(3, 2)->text(), before);
        A2lCharacteristic c = m_f.xcp->getA2lParser()->findCharacteristic(QStringLiteral("Map"));
        QCOMPARE(c.readDataAsStr(3u, 2u), before);
        const QString message = QStringLiteral("ERROR: Map not changed: XCP master is not connected");
        QCOMPARE(log.size(), 1);
        QVERIFY2(logLines(log).first().endsWith(message), qPrintable(logLines(log).join('\n')));
        QCOMPARE(m_widget->downloadErrorLabel()->text(), message);
        QVERIFY(!m_widget->downloadErrorLabel()->isHidden());
        QTest::qWait(100);
        QCOMPARE(m_f.received(0xF0), 0);
    }

    // A download the ECU refuses leaves nothing changed: the image holds the
    // old bytes again, the cell shows the old text, the window and the log
    // name the failure; the next edit that goes through clears the line.
    void refusedDownloadRestoresTheImage()
    {
        QVERIFY(open(QStringLiteral("Map")));
        QVERIFY(m_f.armAndConnect());
        QSignalSpy log(m_f.project.data(), &KyComponent::newLogMessage);
        QTableWidget* t = m_widget->table();
        const QString before = t->item(3, 2)->text();
        const quint32 address = Base + 0x10 + 2 * (3 + 4 * 2);
        const QByteArray slaveBefore = m_f.slave->memory();
        QLabel* line = m_widget->downloadErrorLabel();
        QVERIFY(line->isHidden());
        m_f.slave->failNext(0xF0, KyTestXcpSlave::ErrAccessDenied);
        t->item(3, 2)->setText(QStringLiteral("12.5"));
        QTRY_COMPARE_WITH_TIMEOUT(t->item(3, 2)->text(), before, 5000);
        const QString message =
            QStringLiteral("ERROR: calibration download failed: address 0x%1, error -5 (ERR 0x24)").arg(address, 0, 16);
        QCOMPARE(line->text(), message);
        QVERIFY(!line->isHidden());
        A2lCharacteristic c = m_f.xcp->getA2lParser()->findCharacteristic(QStringLiteral("Map"));
        QCOMPARE(c.readDataAsStr(3u, 2u), before);
        QCOMPARE(m_f.slave->memory(), slaveBefore);
        QVERIFY2(logLines(log).filter(message).size() == 1, qPrintable(logLines(log).join('\n')));

        t->item(3, 2)->setText(QStringLiteral("12.5"));
        QVERIFY(QTest::qWaitFor([&] { return rawAt(m_f.slave->memory(), address) == 23; }, 5000));
        QVERIFY(line->isHidden());
        QCOMPARE(c.readDataAsStr(3u, 2u), t->item(3, 2)->text());
    }

    // Increment and decrement: STEP_SIZE, else one raw count (floats: 1 % of
    // the limit span), within the limits, downloaded as an edit; the keys
    // come from the commands.
    void stepValue_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("up");
        QTest::addColumn<quint32>("address");
        QTest::addColumn<QByteArray>("bytes");

        const auto uw = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
        QTest::newRow("CURVE without STEP_SIZE: one raw count up") << "Curve" << 2 << true << Base + 4 << uw(17);
        QTest::newRow("CURVE without STEP_SIZE: one raw count down") << "Curve" << 2 << false << Base + 4 << uw(15);
        QTest::newRow("STEP_SIZE 2.5 down: 39.5 to 37") << "Gain" << 0 << false << Base + 0x42 << uw(72);
        QTest::newRow("one count up stops at the upper limit") << "Lim" << 0 << true << Base + 0x44 << uw(78);
        float f = 2.5f;
        QTest::newRow("FLOAT32: 1 % of the span -10 .. 40")
            << "Fv" << 0 << true << Base + 0x50 << QByteArray(reinterpret_cast<const char*>(&f), 4);
    }
    void stepValue()
    {
        QFETCH(QString, name);
        QFETCH(int, row);
        QFETCH(bool, up);
        QFETCH(quint32, address);
        QFETCH(QByteArray, bytes);
        QVERIFY(open(name));
        QVERIFY(m_f.armAndConnect());
        m_widget->table()->setCurrentCell(row, 0);
        QAction* a = m_widget->action(up ? KyXCPCharacteristicViewWidget::IncrementValue
                                         : KyXCPCharacteristicViewWidget::DecrementValue);
        QCOMPARE(a->shortcut(), QKeySequence(up ? QStringLiteral("+") : QStringLiteral("-")));
        a->trigger();
        QVERIFY2(QTest::qWaitFor([&] { return m_f.slave->memory().mid(int(address - Base), bytes.size()) == bytes; },
                                 5000),
                 qPrintable(m_f.slave->memory().mid(int(address - Base), bytes.size()).toHex()));
        QCOMPARE(m_f.received(0xF0), 1);
        // At the limit a further step changes nothing and sends nothing.
        if (name == QLatin1String("Lim")) {
            a->trigger();
            QTest::qWait(100);
            QCOMPARE(m_f.received(0xF0), 1);
        }
    }

    // At least one of graph and table stays shown; both signals come when
    // one is forced back; a table dragged to almost nothing gets a third.
    void visibilityRules()
    {
        QVERIFY(open(QStringLiteral("Map")));
        m_widget->resize(400, 600);
        m_widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_widget));
        QSignalSpy graph(m_presenter.data(), &KyXCPCharacteristicViewPresenter::graphVisibleChanged);
        QSignalSpy table(m_presenter.data(), &KyXCPCharacteristicViewPresenter::mapTableVisibleChanged);
        QAction* graphAction = m_widget->action(KyXCPCharacteristicViewWidget::ToggleGraph);
        QAction* tableAction = m_widget->action(KyXCPCharacteristicViewWidget::ToggleMapTable);

        tableAction->trigger(); // table off
        QVERIFY(m_widget->table()->isHidden());
        graphAction->trigger(); // graph off: the table comes back
        QVERIFY(!m_presenter->isGraphVisible());
        QVERIFY(m_presenter->isMapTableVisible());
        QVERIFY(!m_widget->table()->isHidden());
        QVERIFY(tableAction->isChecked());
        QCOMPARE(table.size(), 2);
        QCOMPARE(table.last().first().toBool(), true);
        QCOMPARE(graph.size(), 1);
        m_presenter->setMapTableVisible(false); // and the reverse
        QVERIFY(m_presenter->isGraphVisible());
        QVERIFY(graphAction->isChecked());
        QCOMPARE(graph.size(), 2);
        QCOMPARE(graph.last().first().toBool(), true);

        m_presenter->setMapTableVisible(true);
        // Dragged below its minimum height the table collapses (0 pixels).
        const int total = m_widget->sizes().at(0) + m_widget->sizes().at(1);
        m_widget->setSizes({total, 0});
        QCOMPARE(m_widget->sizes().at(1), 0);
        m_presenter->setCharacteristicNameVisiable(false); // no pane rule
        QCOMPARE(m_widget->sizes().at(1), 0);
        m_presenter->setGraphVisible(false);
        m_presenter->setGraphVisible(true);
        QCOMPARE(m_widget->sizes().at(1), m_widget->height() / 3);
    }

    // The description flag: on from the start for a VAL_BLK, off for other
    // kinds; a loaded view keeps its saved flag.
    void descriptionFlag()
    {
        const KyReference<KyXCPCharacteristicViewPresenter> block(m_f.presenter(QStringLiteral("Blk")));
        const KyReference<KyXCPCharacteristicViewPresenter> curve(m_f.presenter(QStringLiteral("Curve")));
        QVERIFY(block->isCharacteristicDescriptionVisible());
        QVERIFY(!curve->isCharacteristicDescriptionVisible());
        QCOMPARE(block->getQMLSource(), QUrl(QStringLiteral("qrc:/xcp/ui/CharacteristicValueBlockView.qml")));
        QCOMPARE(curve->getQMLSource(), QUrl(QStringLiteral("qrc:/xcp/ui/CharacteristicCurveView.qml")));

        QDomDocument doc;
        QDomElement e = doc.createElement(QStringLiteral("Presenter"));
        block->save(doc, e);
        e.setAttribute(QStringLiteral("show_description"), QStringLiteral("0"));
        const KyReference<KyPresenter> loaded(Fixture::descriptor()->load(m_f.project.data(), e));
        auto* view = qobject_cast<KyXCPCharacteristicViewPresenter*>(loaded.data());
        QVERIFY(view);
        view->delayLoad(e);
        QCOMPARE(view->getCharacteristicName(), QStringLiteral("Blk"));
        QVERIFY(!view->isCharacteristicDescriptionVisible());
    }

    // The property page's four check boxes, in order, each bound to its
    // property: unticking "Show graph" hides the graph.
    void propertyPage()
    {
        QVERIFY(open(QStringLiteral("Map")));
        QStringList rows;
        KyReference<KyPropertyDescriptor> graphBox;
        for (int i = 0; i < m_presenter->getPropertyCount(); ++i) {
            const KyReference<KyPropertyDescriptor> d = m_presenter->getPropertyDescriptor(i);
            if (d->getType() != KyPropertyDescriptor::CheckBox || !d->getDisplayName().startsWith(QLatin1String("Show ")))
                continue;
            rows << d->getDisplayName() + QLatin1Char('=') + d->getObjectText();
            if (d->getObjectText() == QLatin1String("graphVisible"))
                graphBox = d;
        }
        QCOMPARE(rows, (QStringList{"Show name=characteristicNameVisiable",
                                    "Show description=characteristicDescriptionVisible",
                                    "Show graph=graphVisible", "Show map table=mapTableVisible"}));
        std::unique_ptr<QWidget> editor(graphBox->createAccessorWidget());
        auto* box = qobject_cast<QCheckBox*>(editor.get());
        QVERIFY(box);
        QVERIFY(box->isChecked());
        box->click();
        QVERIFY(!m_presenter->isGraphVisible());
        QVERIFY(!m_widget->action(KyXCPCharacteristicViewWidget::ToggleGraph)->isChecked());
    }

    // Saved and opened again: key, XCP source id and flags are kept and the
    // delayed load finds the characteristic; broken elements log the cause.
    void saveAndReopen_data()
    {
        QTest::addColumn<QString>("change"); // attribute=value, "-attr" removes, "nosource"
        QTest::addColumn<QString>("error");  // empty: loads
        QTest::newRow("round trip") << "" << "";
        QTest::newRow("no xcp_source_id") << "-xcp_source_id"
                                          << "ERROR: XCP characteristic can't load due to missing attributes";
        QTest::newRow("unknown XCP source") << "xcp_source_id=999999" << "ERROR: unable to find XCP source with ID: 999999";
        QTest::newRow("saved without source") << "nosource"
                                              << "ERROR: XCP characteristic can't load due to missing attributes";
    }
    void saveAndReopen()
    {
        QFETCH(QString, change);
        QFETCH(QString, error);
        const KyReference<KyXCPCharacteristicViewPresenter> original(m_f.presenter(QStringLiteral("Map")));
        original->setCharacteristicNameVisiable(false);
        original->setCharacteristicDescriptionVisible(true);
        original->setGraphVisible(false);
        QDomDocument doc;
        QDomElement e = doc.createElement(QStringLiteral("Presenter"));
        if (change == QLatin1String("nosource")) {
            const KyReference<KyPresenter> empty(Fixture::descriptor()->createPresenter(m_f.project.data(), nullptr));
            empty->save(doc, e);
            QVERIFY(!e.hasAttribute(QStringLiteral("xcp_key")));
        } else {
            original->save(doc, e);
            QCOMPARE(e.attribute(QStringLiteral("xcp_key")), QStringLiteral("Map#%1").arg(m_f.xcp->getObjectID()));
            QCOMPARE(e.attribute(QStringLiteral("xcp_source_id")), QString::number(m_f.xcp->getObjectID()));
            QVERIFY(!e.hasAttribute(QStringLiteral("source")));
        }
        if (change.startsWith(QLatin1Char('-')))
            e.removeAttribute(change.mid(1));
        else if (change.contains(QLatin1Char('=')))
            e.setAttribute(change.section(QLatin1Char('='), 0, 0), change.section(QLatin1Char('='), 1));

        const KyReference<KyPresenter> loaded(Fixture::descriptor()->load(m_f.project.data(), e));
        auto* view = qobject_cast<KyXCPCharacteristicViewPresenter*>(loaded.data());
        QVERIFY(view);
        QSignalSpy log(view, &KyComponent::newLogMessage);
        view->delayLoad(e);
        if (!error.isEmpty()) {
            QCOMPARE(log.size(), 1);
            QVERIFY2(logLines(log).first().endsWith(error), qPrintable(logLines(log).first()));
            QVERIFY(view->getCharacteristicName().isEmpty());
            QCOMPARE(view->getObjectText(), change == QLatin1String("nosource")
                                                ? QStringLiteral("Unknown")
                                                : e.attribute(QStringLiteral("xcp_key")) + QStringLiteral("-#NOT-FOUND"));
            return;
        }
        QCOMPARE(log.size(), 0);
        QCOMPARE(view->getCharacteristicKey(), original->getCharacteristicKey());
        QCOMPARE(view->getXcpSourceId(), qint64(m_f.xcp->getObjectID()));
        QCOMPARE(view->getCharacteristicName(), QStringLiteral("Map"));
        QCOMPARE(view->getObjectText(), QStringLiteral("Map"));
        QVERIFY(!view->isCharacteristicNameVisiable());
        QVERIFY(view->isCharacteristicDescriptionVisible());
        QVERIFY(!view->isGraphVisible());
        QVERIFY(view->isMapTableVisible());
        QCOMPARE(view->getQMLSource(), QUrl(QStringLiteral("qrc:/xcp/ui/CharacteristicView.qml")));
    }

    // The editor takes numbers with a point whatever the locale is.
    void editorValidator_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("point") << "-7.25" << true;
        QTest::newRow("exponent") << "1e3" << true;
        QTest::newRow("comma") << "7,25" << false;
        QTest::newRow("letters") << "abc" << false;
    }
    void editorValidator()
    {
        QFETCH(QString, text);
        QFETCH(bool, acceptable);
        QLocale::setDefault(QLocale(QLocale::German));
        QVERIFY(open(QStringLiteral("Curve")));
        QTableWidget* t = m_widget->table();
        std::unique_ptr<QWidget> editor(
            t->itemDelegate()->createEditor(t->viewport(), QStyleOptionViewItem(), t->model()->index(0, 0)));
        auto* line = qobject_cast<QLineEdit*>(editor.get());
        QVERIFY(line && line->validator());
        QString s = text;
        int pos = 0;
        QCOMPARE(line->validator()->validate(s, pos) == QValidator::Acceptable, acceptable);
    }

private:
    bool open(const QString& name)
    {
        m_presenter = m_f.presenter(name);
        if (!m_presenter)
            return false;
        m_widget = qobject_cast<KyXCPCharacteristicViewWidget*>(m_presenter->createPresenterWidget());
        return m_widget && m_presenter->getViewWidget() == m_widget;
    }

    Fixture m_f;
    KyReference<KyXCPCharacteristicViewPresenter> m_presenter;
    QPointer<KyXCPCharacteristicViewWidget> m_widget;
};

QTEST_MAIN(TestKyXCPCharacteristicView)
#include "tst_kyxcpcharacteristicview.moc"
