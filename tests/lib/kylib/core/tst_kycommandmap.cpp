#include <QtTest/QtTest>
#include <QtWidgets/QAction>
#include <QtXml/QDomDocument>

#include "kycommand.h"
#include "kycommandmap.h"
#include "kyreference.h"

namespace {
using CommandRef = KyReference<KyCommand>;
using MapRef = KyReference<KyCommandMap>;

CommandRef makeCommand(const QString& name, const QString& shortcut)
{
    return CommandRef(new KyCommand(name, name + QStringLiteral(" label"),
                                    QKeySequence::fromString(shortcut, QKeySequence::PortableText)));
}

// The commands as the program registers them at each start.
MapRef registeredMap()
{
    MapRef map(new KyCommandMap);
    map->addCommand(makeCommand("file.save", "Ctrl+S"));
    map->addCommand(makeCommand("File.save", "Ctrl+Alt+S"));
    map->addCommand(makeCommand("edit.copy", "Ctrl+C"));
    map->addCommand(makeCommand("view.none", ""));
    return map;
}

QStringList names(const QList<CommandRef>& list)
{
    QStringList result;
    for (const CommandRef& c : list)
        result.append(c->getCommand());
    return result;
}

QDomDocument parse(const QString& xml)
{
    QDomDocument doc;
    const bool ok = doc.setContent(xml);
    Q_ASSERT(ok);
    Q_UNUSED(ok);
    return doc;
}
} // namespace

class TestKyCommandMap : public QObject
{
    Q_OBJECT
private slots:
    void registrationAndLookup()
    {
        MapRef map = registeredMap();
        // Names differing only in case are two commands; order is case-sensitive.
        QCOMPARE(names(map->getCommandList()),
                 (QStringList{"File.save", "edit.copy", "file.save", "view.none"}));
        QCOMPARE(map->getCommand("File.save")->getTargetShortcut(), QStringLiteral("Ctrl+Alt+S"));
        QVERIFY(map->getCommand("FILE.SAVE").isNull());

        // A second registration under an existing name replaces the first.
        CommandRef again = makeCommand("edit.copy", "Ctrl+Insert");
        map->addCommand(again);
        QCOMPARE(map->getCommandList().size(), 4);
        QCOMPARE(map->getCommand("edit.copy"), again);
        QCOMPARE(map->getCommand("edit.copy")->getDefaultTargetShortcut(), QStringLiteral("Ctrl+Ins"));
    }

    // Saved shortcuts come back onto freshly registered commands (and their
    // actions); defaults are not stored and come from the registration.
    void xmlRoundTrip()
    {
        MapRef saved = registeredMap();
        saved->getCommand("file.save")->setTargetShortcut(QKeySequence("Ctrl+Shift+S"));
        saved->getCommand("view.none")->setTargetShortcut(QKeySequence("F7"));
        saved->getCommand("File.save")->setTargetShortcut(QKeySequence());

        QDomDocument doc;
        QDomElement root = doc.createElement("Settings");
        doc.appendChild(root);
        saved->save(doc, root);

        // Every command is written, customised or not, in name order.
        const QDomElement map = root.firstChildElement("CommandMap");
        QVERIFY(!map.isNull());
        QStringList written;
        for (QDomElement e = map.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            QCOMPARE(e.tagName(), QStringLiteral("Command"));
            QCOMPARE(e.attribute("label"), e.attribute("command") + " label");
            written.append(e.attribute("command") + "=" + e.attribute("target_shortcut"));
        }
        QCOMPARE(written, (QStringList{"File.save=", "edit.copy=Ctrl+C", "file.save=Ctrl+Shift+S",
                                       "view.none=F7"}));

        // Through text, as in the settings file, into a new start of the program.
        const QDomDocument reread = parse(doc.toString());
        MapRef loaded = registeredMap();
        loaded->addCommand(makeCommand("tools.extra", "Ctrl+E")); // not stored
        QAction saveAction(nullptr);
        loaded->getCommand("file.save")->addAction(&saveAction);
        QCOMPARE(saveAction.shortcut(), QKeySequence("Ctrl+S"));
        QDomElement rereadRoot = reread.documentElement();
        loaded->load(rereadRoot);

        CommandRef fileSave = loaded->getCommand("file.save");
        QCOMPARE(fileSave->getTargetShortcut(), QStringLiteral("Ctrl+Shift+S"));
        QVERIFY(fileSave->isTargetCustomized());
        QCOMPARE(saveAction.shortcut(), QKeySequence("Ctrl+Shift+S"));
        QCOMPARE(loaded->getCommand("File.save")->getTargetShortcut(), QString());
        QVERIFY(loaded->getCommand("File.save")->isTargetCustomized());
        QCOMPARE(loaded->getCommand("view.none")->getTargetShortcut(), QStringLiteral("F7"));
        QVERIFY(!loaded->getCommand("edit.copy")->isTargetCustomized());
        QCOMPARE(loaded->getCommand("tools.extra")->getTargetShortcut(), QStringLiteral("Ctrl+E"));

        fileSave->resetTargetShortcut();
        QVERIFY(!fileSave->isTargetCustomized());
        QCOMPARE(saveAction.shortcut(), QKeySequence("Ctrl+S"));
    }

    void loadEdgeCases_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("expected"); // file.save after loading
        QTest::newRow("no CommandMap") << "<Settings><Other/></Settings>" << "Ctrl+S";
        QTest::newRow("unknown name only")
            << "<S><CommandMap><Command command='nope' target_shortcut='F1'/></CommandMap></S>" << "Ctrl+S";
        QTest::newRow("empty shortcut removes it")
            << "<S><CommandMap><Command command='file.save' target_shortcut=''/></CommandMap></S>" << "";
        QTest::newRow("missing attribute removes it")
            << "<S><CommandMap><Command command='file.save'/></CommandMap></S>" << "";
        QTest::newRow("first CommandMap only, nested")
            << "<S><A><CommandMap><Command command='file.save' target_shortcut='F2'/></CommandMap></A>"
               "<CommandMap><Command command='file.save' target_shortcut='F3'/></CommandMap></S>"
            << "F2";
        QTest::newRow("later entry wins")
            << "<S><CommandMap><Command command='file.save' target_shortcut='F4'/>"
               "<Command command='file.save' target_shortcut='F5'/></CommandMap></S>"
            << "F5";
    }
    void loadEdgeCases()
    {
        QFETCH(QString, xml);
        QFETCH(QString, expected);
        MapRef map = registeredMap();
        const QDomDocument doc = parse(xml);
        map->load(doc.documentElement());
        QCOMPARE(map->getCommand("file.save")->getTargetShortcut(), expected);
        QCOMPARE(map->getCommand("edit.copy")->getTargetShortcut(), QStringLiteral("Ctrl+C"));
        QCOMPARE(names(map->getCommandList()).size(), 4);
    }

    void actionsFollowAndLeave()
    {
        CommandRef command = makeCommand("run", "F5");
        QAction a(nullptr), b(nullptr);
        auto* c = new QAction(nullptr);
        QSignalSpy spyA(&a, &QAction::triggered), spyB(&b, &QAction::triggered);
        command->addAction(&a);
        command->addAction(c);
        command->addAction(&b);
        QCOMPARE(b.shortcut(), QKeySequence("F5"));
        command->setTargetShortcut(QKeySequence("F9"));
        QCOMPARE(a.shortcut(), QKeySequence("F9"));
        QCOMPARE(c->shortcut(), QKeySequence("F9"));

        delete c; // leaves the command's list
        command->trigger();
        QCOMPARE(spyA.count(), 1);
        QCOMPARE(spyB.count(), 1);
        command->setTargetShortcut(QKeySequence("F8"));
        QCOMPARE(b.shortcut(), QKeySequence("F8"));

        // setAction leaves only the new action.
        QAction d(nullptr);
        QSignalSpy spyD(&d, &QAction::triggered);
        command->setAction(&d);
        QCOMPARE(d.shortcut(), QKeySequence("F8"));
        command->trigger();
        QCOMPARE(spyA.count(), 1);
        QCOMPARE(spyB.count(), 1);
        QCOMPARE(spyD.count(), 1);
        command->setTargetShortcut(QKeySequence("F2"));
        QCOMPARE(a.shortcut(), QKeySequence("F8"));

        // setAction detaches only the command's own connection to destroyed().
        int othersNotified = 0;
        auto* e = new QAction(nullptr);
        connect(e, &QObject::destroyed, this, [&]() { ++othersNotified; });
        command->setAction(e);
        command->setAction(&d);
        delete e;
        QCOMPARE(othersNotified, 1);
    }

    // A slot that deletes another action of the same command during trigger.
    void triggerSurvivesActionDeletedBySlot()
    {
        CommandRef command = makeCommand("run", "F5");
        QAction first(nullptr);
        auto* second = new QAction(nullptr);
        QSignalSpy spy(second, &QAction::triggered);
        connect(&first, &QAction::triggered, this, [&]() { delete second; });
        command->addAction(&first);
        command->addAction(second);
        command->trigger();
        QCOMPARE(spy.count(), 0);
    }

    // Actions may outlive their command (a replaced registration, or the map
    // going before the widgets at exit).
    void actionOutlivesCommand()
    {
        auto* action = new QAction(nullptr);
        MapRef map(new KyCommandMap);
        map->addCommand(makeCommand("run", "F5"));
        map->getCommand("run")->addAction(action);
        map->addCommand(makeCommand("run", "F6")); // the first command is released here
        map.reset();
        delete action; // must not reach the released command
        QVERIFY(true);
    }
};

QTEST_MAIN(TestKyCommandMap)
#include "tst_kycommandmap.moc"
