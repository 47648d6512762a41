#include <QtTest/QtTest>

#include "kydatasource.h"
#include "kydatasourceiterator.h"
#include "kylogdatafile.h"
#include "kyproject.h"
#include "kyqueue.h"
#include "kyreference.h"
#include "kysensordata.h"
#include "kysensorsignaldataiterator.h"
#include "kysensorsignalsource.h"
#include "kysession.h"
#include "kysignaldata.h"
#include "kytypeids.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QIcon>
#include <QtScript/QScriptValue>

namespace {

// A sensor sample of any type id with the given values.
class Sample : public KySensorData
{
public:
    Sample(qint64 time, QList<double> values, quint64 typeId = KyTypeId::HRMData)
        : KySensorData(time), m_values(std::move(values)), m_typeId(typeId)
    {
    }
    quint64 getTypeID() const override { return m_typeId; }
    QByteArray toByteArray() override { return QByteArray(); }
    bool equals(KyData* other) override { return other == this; }
    QScriptValue toScriptValue(QScriptEngine*) override { return QScriptValue(); }
    QObject* createQData() override { return nullptr; }
    Accuracy getSensorAccuracy() const override { return AccuracyHigh; }
    unsigned int getNumberOfValues() const override { return unsigned(m_values.size()); }
    // Like the sample classes of the plug-ins: defined below the count only.
    Value getValue(unsigned int index) const override
    {
        Value v;
        // QList::at() requires a valid index, so a caller has to compare its index with
        // getNumberOfValues() first. A slave with index 5 that read a sample of four values
        // without this check would break here.
        v.value = m_values.at(int(index));
        return v;
    }

private:
    QList<double> m_values;
    quint64 m_typeId;
};

// A parent whose display text, backtrace data and dispatch the test steers.
class ParentSource : public KySource
{
    Q_OBJECT
public:
    explicit ParentSource(const QString& text, quint64 id, unsigned capacity = 1023)
        : KySource(capacity), m_text(text)
    {
        // The id ends up behind the # of a slave's signal key: id 12 with text DAQ and value index
        // 3 gives DAQ_3#12.
        setObjectID(id);
    }
    const QString getObjectText() override { return m_text; }
    QIcon getIcon() override { return QIcon(); }
    QString getDisplayText() const override { return m_text; }
    // QHash::value() yields a null reference for an index without an entry, so a test without a
    // datum just leaves the hash empty.
    KyReference<KyData> getData(int index) override { return data.value(index); }
    QString getScriptParameters() override { return QString(); }
    qint64 getPresentationTimeOffsetInUs() const override { return 4711; }

    void setText(const QString& text)
    {
        // The text has to change before the signal goes out, because a receiver may read it again
        // at once.
        m_text = text;
        emit displayTextChanged();
    }
    // Wraps the raw pointer in a reference, so callers can pass a new object without keeping it.
    // The result is false when a listener's queue has no room left.
    bool dispatch(KyData* datum) { return dispatchIncomingData(KyReference<KyData>(datum)); }

    QHash<int, KyReference<KyData>> data;

private:
    QString m_text;
};

// Yields a fixed list of records.
class ListIterator : public KyDataSourceIterator
{
public:
    ListIterator(KyDataSource* source, KyLogDataFile* file, QList<KyReference<KyData>> records)
        : KyDataSourceIterator(source, file), m_records(std::move(records))
    {
    }
    // Returns null once the list is used up and on each call after that, which marks the end of
    // the recording.
    KyReference<KyData> nextData() override { return m_next < m_records.size() ? m_records[m_next++] : nullptr; }
    // The total number of records, not those remaining; the progress the tests expect is measured
    // against it.
    quint64 getItemCount() override { return quint64(m_records.size()); }

private:
    QList<KyReference<KyData>> m_records;
    int m_next = 0;
};

// A data source whose log files are read back as the records given.
class RecordedSource : public KyDataSource
{
    Q_OBJECT
public:
    const QString getObjectText() override { return QStringLiteral("recorded"); }
    QIcon getIcon() override { return QIcon(); }
    QString getDisplayText() const override { return QStringLiteral("DAQ"); }
    KyReference<KyData> getData(int) override { return nullptr; }
    QString getScriptParameters() override { return QString(); }
    qint64 getPresentationTimeOffsetInUs() const override { return 0; }
    bool prepare(KyTimerBase*) override { return false; }
    bool breakRecord(KyLogDataFile*, qint64) override { return false; }
    bool play(PlaybackMode, KyTimerBase*, KyLogDataFile*) override { return false; }
    void stop() override {}
    void waitForIdle() override {}
    bool isIdle() const override { return true; }
    bool startSearch(KySourceSearchFilter::SearchType, bool, KyLogDataFile*, const QString&) override { return false; }
    bool checkAndRecoverLogFile(KyLogDataFile*, qint64&) override { return false; }
    bool cloneLogData(KyLogDataFile*, KyLogDataFile*, qint64, qint64) override { return false; }
    KySourceDescriptor* getDescriptor() const override { return nullptr; }
    QString getType() override { return QStringLiteral("recorded"); }

    // Null: the source cannot read the file back.
    KyReference<KyDataSourceIterator> startIterate(KyLogDataFile* file) override
    {
        if (!readable)
            return {};
        // The iterator gets its own copy of the list and starts at its first record, so records
        // must be set before iteration starts.
        return KyReference<KyDataSourceIterator>(new ListIterator(this, file, records));
    }

    bool readable = true;
    QList<KyReference<KyData>> records;
};

KyReference<KySensorSignalSource> makeSlave(KySource* parent, unsigned index)
{
    // Name, unit and range are the same for all slaves; texts() compares against these very
    // values. Only the parent and the value index differ between tests.
    return KyReference<KySensorSignalSource>(
        new KySensorSignalSource(parent, index, QStringLiteral("Voltage"), QStringLiteral("V"), -10.0, 10.0));
}

// A listener of a source: its queue, handed back on destruction.
struct Listener
{
    explicit Listener(KySource* source) : source(source), queue(source->acquireDataQeue()) {}
    // The source is held as a raw pointer and used here, so a Listener must be declared after the
    // reference that keeps its source alive. Locals are destroyed in reverse order, which then
    // releases the queue first.
    ~Listener() { source->releaseDataQueue(queue); }

    // (time, value) of every queued signal value, in order.
    QList<QPair<qint64, double>> drain()
    {
        QList<QPair<qint64, double>> out;
        // The reference that comes with the raw pointer from the queue is adopted rather than
        // counted again. A null pointer from an empty queue ends the loop.
        while (KyReference<KyData> d = KyReference<KyData>::adopt(static_cast<KyData*>(queue->get(0)))) {
            // A datum of another kind must not be cast to KySignalData. The odd pair returned
            // instead equals no list the tests expect, so the comparison in the caller fails.
            if (!KySignalData::isSignalData(d.data()))
                return {{-1, -1.0}};
            out.append({d->getTimeStampInUs(), static_cast<KySignalData*>(d.data())->getValue()});
        }
        return out;
    }

    KySource* source;
    KyReference<KyQueue> queue;
};

using Values = QList<QPair<qint64, double>>;

} // namespace

class TestKySensorSignalSource : public QObject
{
    Q_OBJECT

private slots:
    void receivesSensorSamples_data();
    void receivesSensorSamples();
    void samplesWithTooFewValuesAreSkipped();
    void queueIsHandedBackOnDestruction();
    void forwardsSeeksAndFollowsNewParent();
    void texts();
    void match();
    void backtraceDatum_data();
    void backtraceDatum();
    void iterateSession();
    void iterateWithoutReadableFile();
};

void TestKySensorSignalSource::receivesSensorSamples_data()
{
    QTest::addColumn<quint64>("typeId");
    QTest::addColumn<bool>("converted");
    QTest::newRow("heart rate") << KyTypeId::HRMData << true;
    QTest::newRow("Victron") << KyTypeId::VictronEdData << true;
    QTest::newRow("DAQ") << KyTypeId::MccdaqData << true;
    QTest::newRow("phone") << KyTypeId::AndroidSensorData << true;
    QTest::newRow("sensor family") << quint64(0xB774000000000042ULL) << true;
    // Rows with false name type ids the slave must not treat as sensor samples, though the sample
    // object itself has the same form.
    QTest::newRow("signal value") << KyTypeId::SignalData << false;
    QTest::newRow("GPS") << KyTypeId::GPSData << false;
}

void TestKySensorSignalSource::receivesSensorSamples()
{
    QFETCH(quint64, typeId);
    QFETCH(bool, converted);
    KyReference<ParentSource> parent(new ParentSource(QStringLiteral("DAQ"), 12));
    KyReference<KySensorSignalSource> slave = makeSlave(parent.data(), 1);
    Listener listener(slave.data());

    // Dispatch succeeds for all rows, since the parent queues the sample whatever its type; the
    // selection takes place in the slave.
    QVERIFY(parent->dispatch(new Sample(1000, {1.0, 2.5, 3.0}, typeId)));
    // This sample has the default type and is always converted. It shows that a first sample
    // missing from the queue was dropped and not merely late. With index 1 the samples give 2.5
    // and -5.5; for GPS only (2000, -5.5) remains.
    QVERIFY(parent->dispatch(new Sample(2000, {4.0, -5.5})));
    Values expected{{2000, -5.5}};
    if (converted)
        expected.prepend({1000, 2.5});
    // The conversion runs from the event loop (queued from the parent).
    QTRY_COMPARE(listener.queue->elementCount(), unsigned(expected.size()));
    QCOMPARE(listener.drain(), expected);
}

void TestKySensorSignalSource::samplesWithTooFewValuesAreSkipped()
{
    KyReference<ParentSource> parent(new ParentSource(QStringLiteral("DAQ"), 12));
    KyReference<KySensorSignalSource> slave = makeSlave(parent.data(), 5);
    Listener listener(slave.data());
    for (int i = 0; i < 50; ++i)
        parent->dispatch(new Sample(i, {1, 2, 3, 4}));
    // The only sample with six values, so index 5 exists and yields 55. Arriving after fifty short
    // ones, it also proves that skipped samples do not stop the ones behind them.
    parent->dispatch(new Sample(99, {0, 1, 2, 3, 4, 55}));
    QTRY_COMPARE(listener.queue->elementCount(), 1u);
    QCOMPARE(listener.drain(), Values({{99, 55}}));
}

void TestKySensorSignalSource::queueIsHandedBackOnDestruction()
{
    // Every listener queue of this parent holds two records.
    KyReference<ParentSource> parent(new ParentSource(QStringLiteral("DAQ"), 12, 2));
    KyReference<KySensorSignalSource> slave = makeSlave(parent.data(), 0);
    // No event loop runs between these dispatches, so the slave cannot empty its queue and the
    // third sample finds both places taken.
    QVERIFY(parent->dispatch(new Sample(1, {1})));
    QVERIFY(parent->dispatch(new Sample(2, {2})));
    QVERIFY(!parent->dispatch(new Sample(3, {3}))); // the slave's queue is full
    // Drops the last reference and destroys the slave. Had its full queue stayed with the parent,
    // the next dispatch would fail like the one before.
    slave.reset();
    QVERIFY(parent->dispatch(new Sample(4, {4}))); // no listener left
    // A notice already queued for the destroyed slave does nothing.
    QCoreApplication::processEvents();
}

void TestKySensorSignalSource::forwardsSeeksAndFollowsNewParent()
{
    KyReference<ParentSource> first(new ParentSource(QStringLiteral("first"), 1));
    KyReference<ParentSource> second(new ParentSource(QStringLiteral("second"), 2));
    KyReference<KySensorSignalSource> slave = makeSlave(first.data(), 0);
    Listener listener(slave.data());
    QSignalSpy started(slave.data(), &KySource::startSeek);
    QSignalSpy ended(slave.data(), &KySource::endSeek);

    emit first->startSeek();
    emit first->endSeek();
    QCOMPARE(started.count(), 0); // queued
    // The start was emitted first, so once the end has arrived the start must have been delivered
    // too and can be compared without waiting.
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(started.count(), 1);

    QSignalSpy reparented(slave.data(), &KySource::parentSourceChanged);
    slave->setParentSource(KyReference<KySource>(second.data()));
    QCOMPARE(reparented.count(), 1);
    QCOMPARE(slave->getParentSource().data(), second.data());
    QCOMPARE(slave->getSignalKey(), QStringLiteral("second_0#2"));

    // Seeks and data of the new parent reach the slave's listeners; those of
    // the former parent no longer do.
    emit first->startSeek();
    emit second->endSeek();
    QTRY_COMPARE(ended.count(), 2);
    QCoreApplication::processEvents();
    QCOMPARE(started.count(), 1);
    // Dispatched before the valid sample for the same reason: a value (10, 1) in the queue would
    // mean the slave still listens to its former parent.
    first->dispatch(new Sample(10, {1}));
    second->dispatch(new Sample(20, {2}));
    QTRY_COMPARE(listener.queue->elementCount(), 1u);
    QCoreApplication::processEvents();
    QCOMPARE(listener.drain(), Values({{20, 2}}));
}

void TestKySensorSignalSource::texts()
{
    KyReference<ParentSource> parent(new ParentSource(QStringLiteral("DAQ"), 12));
    KyReference<KySensorSignalSource> slave = makeSlave(parent.data(), 3);
    QCOMPARE(slave->getSignalKey(), QStringLiteral("DAQ_3#12"));
    QCOMPARE(slave->property("signalKey").toString(), QStringLiteral("DAQ_3#12"));
    QCOMPARE(slave->getDisplayText(), QStringLiteral("Voltage"));
    QCOMPARE(slave->getObjectText(), QStringLiteral("DAQ -> Voltage"));
    QCOMPARE(slave->getScriptParameters(), QStringLiteral("(time,value)"));
    QCOMPARE(slave->getValueIndex(), 3);
    QCOMPARE(slave->property("unit").toString(), QStringLiteral("V"));
    QCOMPARE(slave->property("minimum").toDouble(), -10.0);
    QCOMPARE(slave->property("maximum").toDouble(), 10.0);
    QCOMPARE(slave->getPresentationTimeOffsetInUs(), qint64(4711));

    QSignalSpy textChanged(slave.data(), &KySource::displayTextChanged);
    QSignalSpy updated(slave.data(), &KyComponent::update);
    parent->setText(QStringLiteral("Board"));
    // Compared without running the event loop, so unlike seeks and data the text change must reach
    // the slave's listeners directly.
    QCOMPARE(textChanged.count(), 1);
    QCOMPARE(updated.count(), 1);
    // The key follows the parent's current text, so a key stored before a rename no longer equals
    // the new one.
    QCOMPARE(slave->getSignalKey(), QStringLiteral("Board_3#12"));
    QCOMPARE(slave->getObjectText(), QStringLiteral("Board -> Voltage"));

    QSignalSpy deleteRequest(slave.data(), &KyComponent::deleteComponent);
    QVERIFY(!slave->isInvalid());
    slave->invalidate();
    QVERIFY(slave->isInvalid());
    slave->dispatchDeleteSource();
    QCOMPARE(deleteRequest.count(), 1);
}

void TestKySensorSignalSource::match()
{
    KyReference<ParentSource> parent(new ParentSource(QStringLiteral("DAQ"), 12));
    KyReference<ParentSource> presenterLike(new ParentSource(QStringLiteral("p"), 3));
    KyReference<KySensorSignalSource> slave = makeSlave(parent.data(), 3);
    QVERIFY(slave->match(nullptr, QStringLiteral("DAQ_3#12")));
    // The key is right here, yet a source given as first argument rules out a match; the slave
    // matches only when that argument is null.
    QVERIFY(!slave->match(presenterLike.data(), QStringLiteral("DAQ_3#12")));
    QVERIFY(!slave->match(nullptr, QStringLiteral("DAQ_2#12")));
}

void TestKySensorSignalSource::backtraceDatum_data()
{
    QTest::addColumn<int>("kind"); // 0 none, 1 sensor sample, 2 other kind
    QTest::addColumn<int>("valueCount");
    QTest::addColumn<bool>("found");
    QTest::newRow("sample") << 1 << 3 << true;
    QTest::newRow("value index out of range") << 1 << 2 << false;
    QTest::newRow("no datum") << 0 << 0 << false;
    QTest::newRow("other kind") << 2 << 3 << false;
}

void TestKySensorSignalSource::backtraceDatum()
{
    QFETCH(int, kind);
    QFETCH(int, valueCount);
    QFETCH(bool, found);
    KyReference<ParentSource> parent(new ParentSource(QStringLiteral("DAQ"), 12));
    KyReference<KySensorSignalSource> slave = makeSlave(parent.data(), 2);
    QList<double> values;
    // Three values give 10, 20, 30, and index 2 picks 30. Two values give 10, 20, where index 2
    // does not exist and the slave has to return null.
    for (int i = 0; i < valueCount; ++i)
        values << 10.0 * (i + 1);
    if (kind != 0)
        parent->data.insert(-1, new Sample(777, values, kind == 1 ? KyTypeId::VictronEdData : KyTypeId::GPSData));

    KyReference<KyData> datum = slave->getData(-1);
    QCOMPARE(!datum.isNull(), found);
    if (found) {
        QVERIFY(KySignalData::isSignalData(datum.data()));
        QCOMPARE(datum->getTimeStampInUs(), qint64(777));
        QCOMPARE(static_cast<KySignalData*>(datum.data())->getValue(), 30.0);
    }
    // The parent holds a datum at most under -1, so index 0 yields null in each row. This shows
    // that the slave passes the index on unchanged.
    QVERIFY(!slave->getData(0));
}

void TestKySensorSignalSource::iterateSession()
{
    QTemporaryDir dir;
    KyReference<KyProject> project(new KyProject(QStringLiteral("p"), dir.path()));
    KyReference<RecordedSource> parent(new RecordedSource);
    parent->setObjectID(5);
    KyReference<RecordedSource> other(new RecordedSource);
    other->setObjectID(6);
    other->readable = false;
    KyReference<KySession> session(new KySession(project->getRecordTimer()));
    // The unreadable file of the other source comes first, so an iterator that took the first file
    // instead of the parent's would yield nothing.
    session->addLogFile(new KyLogDataFile(project.data(), session.data(), other.data(), 0));
    session->addLogFile(new KyLogDataFile(project.data(), session.data(), parent.data(), 0));

    // Samples of one value (too few for index 1) and records of another kind
    // are passed over; all count towards the progress.
    parent->records = {new Sample(1, {1, 2}), new Sample(2, {3}), new Sample(3, {0, 9}, KyTypeId::GPSData),
                       new Sample(4, {5, 6})};
    KyReference<KySensorSignalSource> slave = makeSlave(parent.data(), 1);
    KyReference<KyDataIterator> it = slave->startIterate(session.data());
    QVERIFY(it);
    QCOMPARE(it->getObjectText(), QStringLiteral("Sensor signal data iterator"));
    QCOMPARE(it->getSession(), session.data());
    QCOMPARE(it->getProgress(), 0.0);

    KyReference<KyData> value = it->stepToNextEvent();
    QVERIFY(value);
    QCOMPARE(value->getTimeStampInUs(), qint64(1));
    QCOMPARE(static_cast<KySignalData*>(value.data())->getValue(), 2.0);
    // One of four records has been read, hence 25 percent.
    QCOMPARE(it->getProgress(), 25.0);
    value = it->stepToNextEvent();
    QVERIFY(value);
    QCOMPARE(value->getTimeStampInUs(), qint64(4));
    QCOMPARE(static_cast<KySignalData*>(value.data())->getValue(), 6.0);
    // This one step passed over records two and three and returned the fourth, so progress jumps
    // from 25 to 100.
    QCOMPARE(it->getProgress(), 100.0);
    QVERIFY(!it->stepToNextEvent());

    // A session without a file of the parent, a parent that is no data source.
    KyReference<KySession> empty(new KySession(project->getRecordTimer()));
    // Without a file of the parent there is no iterator at all, whereas a file that cannot be read
    // gives one that ends at once, as iterateWithoutReadableFile() checks.
    QVERIFY(!slave->startIterate(empty.data()));
    KyReference<ParentSource> live(new ParentSource(QStringLiteral("live"), 9));
    QVERIFY(!makeSlave(live.data(), 1)->startIterate(session.data()));
}

void TestKySensorSignalSource::iterateWithoutReadableFile()
{
    QTemporaryDir dir;
    KyReference<KyProject> project(new KyProject(QStringLiteral("p"), dir.path()));
    KyReference<RecordedSource> parent(new RecordedSource);
    parent->readable = false;
    KyReference<KySession> session(new KySession(project->getRecordTimer()));
    session->addLogFile(new KyLogDataFile(project.data(), session.data(), parent.data(), 0));

    // The temporary slave reference ends with this statement, so the iterator has to work without
    // the test holding the slave.
    KyReference<KyDataIterator> it = makeSlave(parent.data(), 0)->startIterate(session.data());
    QVERIFY(it);
    QVERIFY(!it->stepToNextEvent());
    // With nothing to read, the progress counts as complete rather than staying at zero.
    QCOMPARE(it->getProgress(), 100.0);
    QCOMPARE(it->getSession(), session.data());
}

// Supplies main() with the application object whose event loop the waiting macros and
// processEvents() need. The moc file is included below because classes with Q_OBJECT are defined
// in this source file itself.
QTEST_MAIN(TestKySensorSignalSource)
#include "tst_kysensorsignalsource.moc"
