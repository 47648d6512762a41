// The "Android sensor" source: its 96-byte record, texts and value
// signals by sensor type, the project element with its "Slave" children,
// the graph actions, the CSV export and the new-source dialog.
#include <QtTest/QtTest>

#include "kyandroidsensordata.h"
#include "kyandroidsensorexporttocsv.h"
#include "kyandroidsensorsource.h"
#include "kyandroidsensorsourceprivate.h"
#include "kyglobalsettings.h"
#include "kymultisourcepresenter.h"
#include "kysensorsignalsource.h"
#include "kysourcedescriptor.h"
#include "kysourcefactory.h"
#include "kytestdialogrunner.h"
#include "kytestproject.h"
#include "phonefixture.h"

#include <QtCore/QBuffer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QIcon>
#include <QtScript/QScriptEngine>
#include <QtWidgets/QAction>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QMenu>
#include <QtXml/QDomDocument>

#include <memory>

// Runs sensor sources, their records and the features built on them against a throwaway project in
// a temporary directory, with new settings and a new project for each test function and each data
// row. Tests that need a source in the project get it from addSource() and then ask it for slave
// signals, menu actions or a CSV exporter. The record and script tests work on bare data records,
// while loading and the dialog go through the source factory. Log messages that a test connects
// are gathered in m_log and compared through log().
class TestPhoneSensorSource : public QObject
{
    Q_OBJECT

    KyReference<KyAndroidSensorSource> addSource(int type)
    {
        // A new source has device number 0 unless a test changes it, which is why the expected
        // texts end in 0, as in "ACC0".
        KyReference<KyAndroidSensorSource> s(new KyAndroidSensorSource(m_project.data(), type));
        // The ID must be set before a slave is made, because the slave's signal key ends in it, as
        // in "ACC0_2#" followed by the ID.
        s->setObjectID(m_project->nextObjectID());
        m_project->addDataSource(s.data());
        return s;
    }

    // Gives the collected messages in comparable form: lines with " extension ..." are dropped,
    // and a leading "(...) " prefix is cut so that its changing content can't break a comparison.
    QStringList log() const
    {
        QStringList out;
        // The loop takes each line by value because remove() edits the string in place and m_log
        // is const here.
        for (QString line : m_log)
            if (!line.contains(QLatin1String(" extension ...")))
                out << line.remove(QRegularExpression(QStringLiteral("^\\([^)]*\\) ")));
        return out;
    }

private slots:
    // Qt Test calls this before every test function and every data row, so object IDs and the list
    // of graphs start afresh each time.
    void init()
    {
        // The directory comes first, since the settings and the project both take paths inside it.
        m_dir.reset(new QTemporaryDir);
        m_settings = KyReference<KyGlobalSettings>(new KyGlobalSettings(m_dir->filePath(QStringLiteral("settings"))));
        m_project = KyReference<KyTestProject>(new KyTestProject(QStringLiteral("P"), m_dir->filePath("project")));
    }
    void cleanup()
    {
        // Teardown runs against the order of init(): the directory goes after the objects that
        // were given paths in it, because QTemporaryDir deletes its content when destroyed.
        m_project.reset();
        m_settings.reset();
        m_dir.reset();
        m_log.clear();
    }

    // Three values take 96 bytes, seven zero doubles after them; a count of
    // 11 gives no record and the next read starts at the next record.
    void record()
    {
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        QDataStream out(&buffer);
        // 0.5 and -1.25 are exact in binary, but 9.81f is not, so the value read back is compared
        // with double(9.81f) and not with 9.81.
        const float values[] = {0.5f, -1.25f, 9.81f};
        // The second argument of save() is a start time that is subtracted from the time stamp:
        // 1234 - 1000 = 234, stored as hex ea.
        KyReference<KyAndroidSensorData>(new KyAndroidSensorData(1234, 3, 2, {"Gx", "Gy", "Gz"}, values, 3))
            ->save(out, 1000);
        QCOMPARE(buffer.size(), qint64(96));
        const QByteArray bytes = buffer.data();
        // The header is big-endian: eight bytes of time (ea), two of accuracy (0003), four zero
        // bytes, then two for the value count (0003). Ten doubles follow, so 16 + 10 * 8 = 96
        // bytes.
        QCOMPARE(bytes.left(16).toHex(), QByteArray("00000000000000ea0003000000000003"));
        // Values are widened to double in the stream: 0.5f becomes the eight bytes
        // 3fe0000000000000.
        QCOMPARE(bytes.mid(16, 8).toHex(), QByteArray("3fe0000000000000"));
        // The three used values end at byte 16 + 3 * 8 = 40, which leaves 56 bytes for the seven
        // unused slots.
        QCOMPARE(bytes.mid(40), QByteArray(56, '\0'));
        // A record whose count field is 11, then a good one.
        QByteArray bad = bytes;
        // Byte 15 is the low byte of the count. 11 is the smallest count that no longer fits the
        // ten slots.
        bad[15] = 11;
        QBuffer in;
        in.setData(bad + bytes);
        in.open(QIODevice::ReadOnly);
        QDataStream s(&in);
        // This has to be registered before the read. The text must match exactly, including the
        // two spaces before 11, and the test fails if the warning never comes.
        QTest::ignoreMessage(QtWarningMsg, "KyAndroidSensorData::read : Invalid size for value list:  11");
        QVERIFY(!KyReference<KyAndroidSensorData>(KyAndroidSensorData::read(2, {"Gx"}, s)));
        // Unit class and names are not in the record; the caller supplies them. Only one name is
        // given for three values, so the value at index 2 falls back to the name "v2".
        KyReference<KyAndroidSensorData> r(KyAndroidSensorData::read(2, {"Gx"}, s));
        QVERIFY(r);
        QCOMPARE(r->getTimeStampInUs(), qint64(234));
        QCOMPARE(r->getNumberOfValues(), 3u);
        QCOMPARE(r->getValue(0).name, QStringLiteral("Gx"));
        QCOMPARE(r->getValue(2).name, QStringLiteral("v2"));
        QCOMPARE(r->getValue(2).value, double(9.81f));
        QCOMPARE(int(r->getValue(1).unitClass), 2);
        QVERIFY(!r->isOverflowFlagSet());
    }

    void textsAndSignals_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("displayText");
        QTest::addColumn<QString>("objectText");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<int>("unitClass");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::newRow("accelerometer") << 1 << "ACC0" << "Android Accelerometer Sensor 0"
                                       << QStringList{"Gx", "Gy", "Gz"} << 2 << -20.0 << 20.0;
        QTest::newRow("ambient temperature") << 13 << "AMT0" << "Android Ambient Temperature Sensor 0"
                                             << QStringList{"T"} << 10 << -50.0 << 100.0;
        QTest::newRow("gyroscope uncalibrated") << 16 << "GYU0" << "Android Gyroscope Uncalibrated Sensor 0"
                                                << QStringList{"Xa", "Ya", "Za", "Xe", "Ye", "Ze"} << 4 << -10.0
                                                << 10.0;
        QTest::newRow("step counter") << 19 << "SCT0" << "Android Step Counter Sensor 0" << QStringList{"V"} << 1
                                      << 0.0 << 1000.0;
        // A type without a known entry has no short name, so its display text is just the device
        // number. Its minimum and maximum are not compared, as the test returns early when there
        // are no values.
        QTest::newRow("unknown type 25") << 25 << "0" << "Android Unknown-25 Sensor 0" << QStringList() << 0 << 0.0
                                         << 0.0;
    }
    void textsAndSignals()
    {
        QFETCH(int, type);
        QFETCH(QString, displayText);
        QFETCH(QString, objectText);
        QFETCH(QStringList, values);
        QFETCH(int, unitClass);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        const KyReference<KyAndroidSensorSource> s = addSource(type);
        QCOMPARE(s->getDisplayText(), displayText);
        QCOMPARE(s->getObjectText(), objectText);
        QCOMPARE(s->getValueNames(), values);
        QCOMPARE(s->getValueUnitClass(), unitClass);
        QCOMPARE(s->property("sensorType").toInt(), type);
        const int last = values.size() - 1;
        // The last value is used because its index also shows that the whole list is reachable.
        // With no values last is -1, so max() asks for index 0 and the source must answer with
        // null.
        const KyReference<KySensorSignalSource> slave = s->privatePart()->getSlaveSource(std::max(last, 0), -1);
        if (values.isEmpty()) {
            QVERIFY(!slave);
            return;
        }
        QVERIFY(slave);
        // For the accelerometer last is 2, which gives "ACC0_2#" and the object ID of the source,
        // not that of the slave.
        QCOMPARE(slave->getSignalKey(),
                 displayText + QStringLiteral("_%1#%2").arg(last).arg(s->getObjectID()));
        QCOMPARE(slave->getDisplayText(), values.last());
        QCOMPARE(slave->getUnit(), KySensorData::getUnitClass(KySensorData::UnitClass(unitClass)));
        QCOMPARE(slave->getMinimum(), minimum);
        QCOMPARE(slave->getMaximum(), maximum);
        // Found again, not made twice.
        QCOMPARE(s->privatePart()->getSlaveSource(last, -1).data(), slave.data());
    }

    // Saved attributes and slaves come back; an index beyond the values is
    // reported and skipped.
    void projectElement()
    {
        const KyReference<KyAndroidSensorSource> s = addSource(4);
        s->setDeviceNumber(2);
        // Index 1 of a type 4 source is its "Y" value. The slave's ID is kept because loading must
        // restore the same number.
        const quint64 slaveId = s->privatePart()->getSlaveSource(1, -1)->getObjectID();
        QDomDocument doc;
        QDomElement e = doc.createElement(QStringLiteral("Source"));
        s->save(doc, e);
        QCOMPARE(e.attribute("type"), QStringLiteral("android-sensor-device"));
        QCOMPARE(e.attribute("device_no"), QStringLiteral("2"));
        QCOMPARE(e.attribute("sensor_type"), QStringLiteral("4"));
        const QDomElement slave = e.firstChildElement(QStringLiteral("Slave"));
        QCOMPARE(slave.attribute("source_id"), QString::number(slaveId));
        QCOMPARE(slave.attribute("value_index"), QStringLiteral("1"));

        KyReference<KyProject> other(new KyTestProject(QStringLiteral("Q"), m_dir->filePath("other")));
        connect(other.data(), &KyComponent::newLogMessage, this, [this](const QString& m) { m_log << m; });
        // Type 4 has three values, so index 3 is the first one out of range.
        QDomElement bad = doc.createElement(QStringLiteral("Slave"));
        bad.setAttribute("source_id", "77");
        bad.setAttribute("value_index", "3");
        e.appendChild(bad);
        KyReference<KyDataSource> loaded(KySourceFactory::instance()->load(other.data(), e));
        QVERIFY(loaded);
        auto* sensor = qobject_cast<KyAndroidSensorSource*>(loaded.data());
        QVERIFY(sensor);
        // The factory has already finished loading at this point, so this connection sees only
        // messages the sensor sends later.
        connect(sensor, &KyComponent::newLogMessage, this, [this](const QString& m) { m_log << m; });
        QCOMPARE(sensor->getDisplayText(), QStringLiteral("GYR2"));
        QStringList ids;
        for (const KyReference<KySlaveSource>& sl : other->getSlaveSourceList())
            ids << QString::number(sl->getObjectID()) + ":" + sl->getDisplayText();
        // Only the valid slave arrives in the second project, with its old ID; the entry with ID
        // 77 leaves nothing behind.
        QCOMPARE(ids, QStringList{QString::number(slaveId) + ":Y"});
        // Light has one value: index 3 is reported.
        QDomElement light = doc.createElement(QStringLiteral("Source"));
        light.setAttribute("type", "android-sensor-device");
        light.setAttribute("sensor_type", "5");
        // QDom moves a node that already has a parent, so this takes the element out of e. That is
        // harmless here because e has been loaded already.
        light.appendChild(bad);
        // The source starts with type 0 and gets type 5 from the element. It is built by hand, not
        // by the factory, so that the log can be connected before load() reports the bad index.
        KyReference<KyAndroidSensorSource> l(new KyAndroidSensorSource(other.data(), 0));
        connect(l.data(), &KyComponent::newLogMessage, this, [this](const QString& m) { m_log << m; });
        l->load(other.data(), light);
        QCOMPARE(log(), QStringList{"ERROR: Invalid parameter index 3"});
    }

    // "Create new graph" makes a graph of every value; "Add to graph" lists
    // the graphs (disabled without one) and connects every value.
    void graphActions()
    {
        const KyReference<KyAndroidSensorSource> s = addSource(1);
        QWidget parent;
        QList<QAction*> actions = s->actions(&parent);
        // The two graph actions are found by counting from the end of the list, so they must stay
        // last and in this order.
        QCOMPARE(actions.at(actions.size() - 2)->text(), QStringLiteral("Create new graph"));
        QCOMPARE(actions.last()->text(), QStringLiteral("Add to graph"));
        QVERIFY(!actions.last()->isEnabled());
        actions.at(actions.size() - 2)->trigger();
        QCOMPARE(m_project->getPresenterList().size(), 1);
        auto* graph = qobject_cast<KyMultiSourcePresenter*>(m_project->getPresenterList().first().data());
        QVERIFY(graph);
        QCOMPARE(graph->getSourceReferenceList().size(), 3);

        const KyReference<KyAndroidSensorSource> gyro = addSource(4);
        // The actions are fetched after the graph exists, so the menu now has one entry, for that
        // graph.
        actions = gyro->actions(&parent);
        QVERIFY(actions.last()->isEnabled());
        QCOMPARE(actions.last()->menu()->actions().size(), 1);
        actions.last()->menu()->actions().first()->trigger();
        QStringList names;
        for (const KyReference<KySource>& src : graph->getSourceReferenceList())
            names << src->getObjectText();
        // Added values go behind the ones already in the graph. The extra parentheses keep the
        // preprocessor from splitting the braced list at its commas into further macro arguments.
        QCOMPARE(names, (QStringList{"ACC0 -> Gx", "ACC0 -> Gy", "ACC0 -> Gz", "GYR0 -> X", "GYR0 -> Y", "GYR0 -> Z"}));
    }

    // The CSV row: time, accuracy text, overflow, then each value as
    // Python's %.6g gives the float.
    void csvRow_data()
    {
        QTest::addColumn<int>("accuracy");
        QTest::addColumn<QString>("accuracyText");
        QTest::addColumn<QString>("values");
        // With %.6g, 9.80665 stays as it is, -0.000123456789 becomes -0.000123457 and 1234567.0
        // becomes 1.23457e+06.
        QTest::newRow("high") << 3 << "High" << "[9.80665, -0.000123456789, 1234567.0]";
        // 3.4e38 lies just below the largest float. 100000.0 still fits six digits and gets no
        // exponent, while 1e-7 gives 1e-07.
        QTest::newRow("unreliable, small and large") << 0 << "Unreliable" << "[1e-7, 3.4e38, 100000.0, 0.1]";
        QTest::newRow("accuracy 5") << 5 << "Unknown" << "[1]";
    }
    void csvRow()
    {
        QFETCH(int, accuracy);
        QFETCH(QString, accuracyText);
        QFETCH(QString, values);
        const KyReference<KyAndroidSensorSource> s = addSource(1);
        KyReference<KyAndroidSensorExportToCSV> exporter(new KyAndroidSensorExportToCSV(s.data()));
        // Three leading columns (time, accuracy, overflow) and ten value columns make 13, however
        // many values a record holds.
        QCOMPARE(exporter->getHeaderList().size(), 13);
        QCOMPARE(exporter->getHeaderList().last(), QStringLiteral("Value[10]"));
        QVector<float> v;
        // The brackets are cut off before the split, and each part is trimmed because a space
        // follows the comma.
        for (const QString& x : values.mid(1, values.size() - 2).split(','))
            v << x.trimmed().toFloat();
        // The count comes from v and not from the names: the rows hold three, four and one values,
        // while the accelerometer has three names.
        KyReference<KyAndroidSensorData> r(
            new KyAndroidSensorData(42, qint16(accuracy), 2, s->getValueNames(), v.constData(), v.size()));
        r->setOverflowFlag();
        const QStringList row = exporter->getDataList(r.data());
        QCOMPARE(row.mid(0, 3), (QStringList{"42", accuracyText, "1"}));
        // The fixture receives the same bracketed text that the floats were parsed from, so both
        // sides start from the same decimals.
        QCOMPARE(row.mid(3).join(';'), phoneFixture({"csvvalues", values}));
    }

    void scriptValue()
    {
        // These values are exact in binary, so the JSON text shows them unchanged; 0.1f widened to
        // double would print as 0.10000000149011612.
        const float values[] = {1.5f, 2.5f, -3.0f};
        KyReference<KyAndroidSensorData> r(new KyAndroidSensorData(7000, 2, 4, {"X", "Y", "Z"}, values, 3));
        QScriptEngine engine;
        engine.globalObject().setProperty("r", r->toScriptValue(&engine));
        QCOMPARE(engine.evaluate("JSON.stringify(r)").toString(), QStringLiteral("[7000,2,[1.5,2.5,-3]]"));
        // The caller owns the object that createQData() returns, so unique_ptr deletes it.
        std::unique_ptr<QObject> q(r->createQData());
        QCOMPARE(q->property("time").toLongLong(), 7000);
        QCOMPARE(q->property("data").toList().size(), 0);
    }

    // The dialog through the dialog seam: "Device 3" gives device 2, the
    // entry order gives the sensor type; Cancel makes nothing.
    void newSourceDialog()
    {
        KySourceDescriptor* d = KySourceFactory::instance()->getDescriptorByName("android-sensor-device");
        QVERIFY(d);
        QCOMPARE(d->getDescription(), QStringLiteral("Android sensor"));
        QVERIFY(d->isAvailableInMenu());
        QVERIFY(!d->getIcon().isNull());
        KyTestDialogRunner runner;
        runner.answers << [](QDialog* dialog) {
            // Device labels count from 1 and device numbers from 0. In a combo box that is not
            // editable, setCurrentText() changes nothing when no entry matches, so a renamed entry
            // would show up in the comparisons below.
            dialog->findChild<QComboBox*>("androidDeviceComboBox")->setCurrentText("Device 3");
            dialog->findChild<QComboBox*>("sensorTypeComboBox")->setCurrentText("Temperature");
            return int(QDialog::Accepted);
        };
        KyReference<KyDataSource> made(d->create(m_project.data(), nullptr));
        QVERIFY(made);
        auto* s = qobject_cast<KyAndroidSensorSource*>(made.data());
        QCOMPARE(s->getSensorType(), 7);
        QCOMPARE(s->getDisplayText(), QStringLiteral("TMP2"));
        // The runner's lists are compared before the second create(), while just one dialog has
        // been run.
        QCOMPARE(runner.titles, QStringList{"New Android sensor"});
        QCOMPARE(runner.objectNames, QStringList{"NewAndroidSensor"});
        QVERIFY(!d->create(m_project.data(), nullptr));
    }

private:
    // Members are destroyed in reverse order, so project and settings would go before the
    // directory here too, as in cleanup().
    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyGlobalSettings> m_settings;
    KyReference<KyTestProject> m_project;
    QStringList m_log;
};

// The tests create widgets and menus and so need the application object that this main() sets up.
// The moc file is included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestPhoneSensorSource)
#include "tst_phonesensorsource.moc"
