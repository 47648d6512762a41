// MathEngine (com.drevant.Matlab 1.0) loaded by a QML engine from the
// build tree's plugins/qml over the simulated engine library. The engine
// session is process-wide, so the tests restart it where ids matter and
// check after each that no array is left alive.
#include "fakematlab.h"
#include "kyglobalsettings.h"
#include "kyimagecontainer.h"
#include "kyiplimagedata.h"
#include "kycanframedata.h"
#include "kyprojectqmlproxy.h"
#include "kytestchildrun.h"
#include "kytestpaths.h"
#include "kytestproject.h"
#include "kyvideoframeqdata.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtTest/QtTest>

#include <opencv2/core.hpp>

#include <dlfcn.h>

namespace {

// A bus frame as scripts hand it over: any object that answers
// qt_metacast("KySAEData") with the frame record.
class BusFrameObject : public QObject
{
public:
    // The class has no Q_OBJECT, so its meta-object is the plain QObject one and the cast below is
    // the only way to the frame.
    explicit BusFrameObject(KySAEData* frame) : m_frame(frame) {}
    void* qt_metacast(const char* name) override
    {
        // The result travels as void*, so the receiver has to cast it back to exactly KySAEData*.
        // data() has that static type, which keeps the pointer right even when the frame is of a
        // derived class.
        if (name && qstrcmp(name, "KySAEData") == 0)
            return m_frame.data();
        return QObject::qt_metacast(name);
    }

private:
    // Holds a reference for as long as the object lives, because qt_metacast hands out the bare
    // pointer.
    KyReference<KySAEData> m_frame;
};

// Tests clear it just before the action under test and then count matching lines, so an old
// message can't satisfy a new check.
QStringList g_log; // project log and the bridge's Qt message lines
QtMessageHandler g_previousHandler = nullptr;

// Adds a message at most once: by category first, otherwise by its text if it is a warning. The
// tests that demand exactly one matching line depend on this.
void captureMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category && QByteArray(context.category).startsWith("pelkora.matlab"))
        g_log << message;
    else if (type == QtWarningMsg && message.contains("MATLAB"))
        g_log << message;
    // Messages are passed on whether or not they were kept, so they still show up in the test's
    // own output.
    g_previousHandler(type, context, message);
}

} // namespace

// One MathEngine object serves all tests, and Qt Test runs the private slots in the order declared
// here. Engine state such as variables, command ids and the start settings therefore carries over
// from one test to the next. The helpers below are not slots, so they don't run as tests.
class tst_KyQmlMatlabEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void notInstalled();
    void notInstalledChild();
    void workingDirectoryAndStartCommand();
    void arrayToVar_data();
    void arrayToVar();
    void arrayToImage_data();
    void arrayToImage();
    void arrayToImageEveryPixel_data();
    void arrayToImageEveryPixel();
    void videoFrameRoundTrip();
    void busFrames_data();
    void busFrames();
    void putOtherObject();
    void output();
    void idsAfterRestart();
    void evaluateFile();
    void readTimesOut();
    void outsideLatin1Refused();
    void openFailsThenRestart();
    void octaveAgrees();

private:
    // Called from cleanup() after each test in the parent process.
    void drain();
    int evaluate(const QString& command);
    QJSValue toVar(const QString& name);
    QObject* toImage(const QString& name);
    QString json(const QJSValue& value);
    // Looks up a function of the simulated library by name. Neither the compiler nor dlsym checks
    // the signature, so Fn must match the C function exactly and the name must be one the library
    // exports.
    template <typename Fn> Fn fake(const char* name)
    {
        return reinterpret_cast<Fn>(dlsym(m_fake, name));
    }
    long liveArrays() { return fake<long (*)()>("fakeMatlabLiveArrays")(); }
    QString fakeVariableText(const QString& name);

    // Declared first and so destroyed last, after the settings and the project that use paths
    // inside it.
    QTemporaryDir m_dir;
    QString m_viewDir; // holds the QML file that creates the MathEngine
    KyReference<KyGlobalSettings> m_settings;
    KyReference<KyTestProject> m_project;
    KyProjectQMLProxy* m_proxy = nullptr;
    QQmlEngine* m_qml = nullptr;
    // The root object of view.qml, created by component.create() and therefore deleted by the test
    // itself.
    QObject* m_math = nullptr;
    // Handle through which fake() reaches the simulated library's control functions and its mx and
    // eng calls.
    void* m_fake = nullptr;
};

void tst_KyQmlMatlabEngine::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QByteArray fakePath = qgetenv("KY_FAKE_MATLAB");
    m_settings = new KyGlobalSettings(m_dir.path() + "/settings");
    // The child gets no library setting, which leaves it with the nonexistent path that
    // notInstalled() passes in the environment.
    if (!KyTestChildRun::isChild())
        m_settings->setString("MatlabEngineLibrary", QString::fromLocal8Bit(fakePath), false);
    m_settings->setString("MatlabStartCommand", "matlab -nodisplay -nosplash", false);
    // readTimesOut() is built on this value: it looks for "500 ms" in the log and picks its pause
    // and waits around it.
    m_settings->setString("MatlabReadTimeoutMs", "500", false);
    // The dynamic linker loads a given file once per process, so opening the same path here gives
    // the instance the module uses, with the same state. That is how the tests can steer and
    // inspect the session from outside.
    m_fake = dlopen(fakePath.constData(), RTLD_NOW);
    QVERIFY2(m_fake, dlerror());

    // Debug lines of these categories are switched on, and the handler installed, before the QML
    // module is loaded, so messages from its start are caught too.
    QLoggingCategory::setFilterRules(QStringLiteral("pelkora.matlab*.debug=true"));
    g_previousHandler = qInstallMessageHandler(captureMessages);

    // The blank and the apostrophe are deliberate test input: the command that changes to this
    // directory has to quote the path and double the apostrophe.
    m_viewDir = m_dir.path() + "/view dir's";
    QVERIFY(QDir().mkpath(m_viewDir));
    const QString qmlFile = m_viewDir + "/view.qml";
    QFile file(qmlFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("import com.drevant.Matlab 1.0\nMathEngine { name: \"m\" }\n");
    file.close();

    m_project = new KyTestProject(QStringLiteral("P"), m_dir.path());
    // The second source of g_log: lines written to the project's log rather than through Qt's
    // message handler.
    connect(m_project.data(), &KyComponent::newLogMessage, this, [](const QString& m) { g_log << m; });
    m_proxy = new KyProjectQMLProxy(m_project.data());
    m_qml = new QQmlEngine(this);
    m_qml->addImportPath(qEnvironmentVariable("KY_QML_IMPORT_DIR"));
    // Set before the component is created, so that the name "project" already resolves when the
    // MathEngine object comes into being.
    m_qml->rootContext()->setContextProperty("project", m_proxy);
    QQmlComponent component(m_qml, QUrl::fromLocalFile(qmlFile));
    m_math = component.create();
    QVERIFY2(m_math, qPrintable(component.errorString()));
    // With nothing set in the QML text, the base directory is the directory of the QML file.
    // evaluateFile() relies on this for relative names.
    QCOMPARE(m_math->property("baseDirectory").toString(), m_viewDir);
}

void tst_KyQmlMatlabEngine::cleanup()
{
    // In the child the engine never opens, so the marker that drain() waits for would never be
    // printed.
    if (KyTestChildRun::isChild())
        return;
    // Stores are destroyed by the worker once copied; reads once converted.
    QTRY_COMPARE(liveArrays(), 0L);
    // Comes after the array check, since it queues one more command of its own.
    drain();
}

// Waits until the output of everything queued so far has been delivered,
// so that the next test's spies see only their own commands.
void tst_KyQmlMatlabEngine::drain()
{
    // A read repeats the buffer, which may still hold an earlier marker:
    // each drain prints a new one.
    static int drains = 0;
    const QString marker = QString("drained %1").arg(++drains);
    // The spy has to exist before the command is queued, or a quick answer could be missed.
    QSignalSpy output(m_math, SIGNAL(output(QString)));
    // A refused command prints nothing, so there would be nothing to wait for.
    if (evaluate("disp('" + marker + "')") <= 0)
        return;
    // Output arrives in command order, so once the marker is the last text, the output of all
    // earlier commands has been delivered. disp adds the line break.
    QTRY_VERIFY(!output.isEmpty() && output.last().at(0).toString() == marker + '\n');
}

void tst_KyQmlMatlabEngine::cleanupTestCase()
{
    // The object goes before the QML engine it belongs to, and the proxy after the engine whose
    // context refers to it. The message handler is put back last, so messages from the shutdown
    // still pass through it.
    delete m_math;
    delete m_qml; // unloads the module: its plug-in object ends the session
    delete m_proxy;
    qInstallMessageHandler(g_previousHandler);
}

int tst_KyQmlMatlabEngine::evaluate(const QString& command)
{
    // -2 is a value the tests never expect as an answer: they see positive ids for queued
    // commands, -1 for refusals and 0 for an unsuitable object. If the call itself fails, -2 stays
    // and the caller's check fails.
    int id = -2;
    QMetaObject::invokeMethod(m_math, "evaluate", Q_RETURN_ARG(int, id), Q_ARG(QString, command));
    return id;
}

// The read is queued behind earlier commands and waits for its result, so tests also call it just
// to be sure those commands have been carried out.
QJSValue tst_KyQmlMatlabEngine::toVar(const QString& name)
{
    // Starts as undefined, not null, so a call that never took place can't pass for a refused
    // read.
    QJSValue value;
    QMetaObject::invokeMethod(m_math, "arrayToVar", Q_RETURN_ARG(QJSValue, value), Q_ARG(QString, name));
    return value;
}

// The caller owns the returned image and has to delete it.
QObject* tst_KyQmlMatlabEngine::toImage(const QString& name)
{
    QObject* image = nullptr;
    QMetaObject::invokeMethod(m_math, "arrayToImage", Q_RETURN_ARG(QObject*, image), Q_ARG(QString, name));
    return image;
}

QString tst_KyQmlMatlabEngine::json(const QJSValue& value)
{
    // Uses the engine's own JSON.stringify, so nested arrays compare as plain text. Null becomes
    // "null", while undefined would give "undefined" and not match it.
    return m_qml->globalObject().property("JSON").property("stringify").call({value}).toString();
}

void tst_KyQmlMatlabEngine::notInstalled()
{
    if (KyTestChildRun::isChild())
        QSKIP("runs in the parent only");
    // Runs the child test in a process of its own, because the engine session is process-wide and
    // this one would already be tied to the simulated library.
    int exitCode = 0;
    const QString out = KyTestChildRun::run(QStringLiteral("notInstalledChild"),
                                            {{"PELKORA_MATLAB_ENGINE", "/nonexistent/libeng.so"}}, &exitCode);
    QVERIFY2(exitCode == 0, qPrintable(out));
}

void tst_KyQmlMatlabEngine::notInstalledChild()
{
    if (!KyTestChildRun::isChild())
        QSKIP("runs in a child process");
    QSignalSpy output(m_math, SIGNAL(output(QString)));
    QSignalSpy done(m_math, SIGNAL(commandDone(int)));
    // The command is still accepted and gets an id; the failure to open is reported later, as
    // output.
    QVERIFY(evaluate("A = 1") > 0);
    QTRY_COMPARE(output.count(), 1);
    QCOMPARE(output.at(0).at(0).toString(), QStringLiteral("ERROR: failed to open Matlab engine"));
    QVERIFY(toVar("A").isNull());
    // Gives a wrongly sent commandDone time to arrive before the count is checked.
    QTest::qWait(100);
    QCOMPARE(done.count(), 0);
}

// The first operation starts the engine with the installation's start
// command (never the QML text, which a shell would run) and queues the
// working-directory command, quote doubled.
void tst_KyQmlMatlabEngine::workingDirectoryAndStartCommand()
{
    m_math->setProperty("startCommand", "matlab; touch /tmp/pwned");
    QVERIFY(evaluate("x = 1") > 0);
    // Retried because a read gives null, and so 0 here, as long as the session is still opening.
    QTRY_COMPARE(toVar("x").toInt(), 1); // the session has opened
    QCOMPARE(QString::fromLatin1(fake<const char* (*)()>("fakeMatlabWorkingDirectory")()), m_viewDir);
    // The session also holds the path in a variable. It equals the plain path with a single
    // apostrophe, which shows that the doubled quote was read back correctly.
    QCOMPARE(fakeVariableText("baseDir"), m_viewDir);
    QCOMPARE(QString::fromUtf8(fake<const char* (*)()>("fakeMatlabLastStartCommand")()),
             QStringLiteral("matlab -nodisplay -nosplash"));
    // A write while the engine runs changes nothing until restart, and
    // queues no second cd.
    fake<void (*)(int)>("fakeMatlabSetOpenFails")(0);
    m_math->setProperty("startCommand", "other");
    // x still has its value, so setting the property did not start a new session.
    QCOMPARE(toVar("x").toInt(), 1);
}

void tst_KyQmlMatlabEngine::arrayToVar_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("expected"); // JSON, "null" for a refusal
    QTest::addColumn<QString>("logged");
    QTest::newRow("2x3") << "A = [1 2 3; 4 5 6]" << "[[1,2,3],[4,5,6]]" << "";
    // One row becomes a flat array, while the single column below becomes an array of one-element
    // rows and a 1x1 array a bare number.
    QTest::newRow("1x3") << "A = [1 2 3]" << "[1,2,3]" << "";
    QTest::newRow("3x1") << "A = [1; 2; 3]" << "[[1],[2],[3]]" << "";
    QTest::newRow("1x1") << "A = 2.5" << "2.5" << "";
    // 200 is outside int8, and the conversion saturates at 127 instead of wrapping.
    QTest::newRow("int8") << "A = int8([-3 200])" << "[-3,127]" << "";
    // The 32 bits are read as signed: 4000000000 - 4294967296 = -294967296.
    QTest::newRow("uint32 as int32") << "A = uint32([4000000000])" << "-294967296" << "";
    // 5000000000 doesn't fit in 32 bits but is exact as a double, so it shows that all 64 bits are
    // read.
    QTest::newRow("int64") << "A = int64([5000000000 -1])" << "[5000000000,-1]" << "";
    QTest::newRow("single") << "A = single([0.5 2])" << "[0.5,2]" << "";
    QTest::newRow("logical") << "A = logical([1 0])" << "null" << "MATALB: array has unsupported class ID: 3";
    QTest::newRow("char") << "A = 'ab'" << "null" << "MATALB: array has unsupported class ID: 4";
    // The command only succeeds and creates another variable; the test then reads the name "Nope",
    // which doesn't exist.
    QTest::newRow("missing") << "clear = 1" << "null" << "";
}

void tst_KyQmlMatlabEngine::arrayToVar()
{
    QFETCH(QString, command);
    QFETCH(QString, expected);
    QFETCH(QString, logged);
    // Gives A a known value first, so a command that fails to assign can't be hidden by the
    // previous row's result.
    evaluate("A = 0");
    QVERIFY(evaluate(command) > 0);
    g_log.clear();
    const QJSValue value = toVar(QTest::currentDataTag() == QByteArray("missing") ? "Nope" : "A");
    QCOMPARE(json(value), expected);
    // Exactly one line is required, so a message logged twice fails as well.
    if (!logged.isEmpty())
        QVERIFY2(g_log.filter(logged).size() == 1, qPrintable(g_log.join('\n')));
}

void tst_KyQmlMatlabEngine::arrayToImage_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("lineLength");
    QTest::addColumn<QByteArray>("row0"); // first row's pixel bytes
    QTest::addColumn<QString>("logged");  // refusals: no image
    // Lines are padded to a multiple of 4 bytes, so 5 gray pixels take 8.
    QTest::newRow("uint8 gray 5 wide") << "I = uint8([1 2 3 4 5; 6 7 8 9 10])" << 5 << 2 << 8
                                       << QByteArray("\x01\x02\x03\x04\x05", 5) << "";
    // 4660 is 0x1234 and gives 0x12; 65535 gives 0xff.
    QTest::newRow("uint16 high byte") << "I = uint16([4660 65535])" << 2 << 1 << 4
                                      << QByteArray("\x12\xff", 2) << "";
    // 305419896 is 0x12345678, so the top byte is 0x12.
    QTest::newRow("int32 high byte") << "I = int32([305419896])" << 1 << 1 << 4 << QByteArray("\x12", 1) << "";
    // The value is 2 to the power of 56, which sets just the lowest bit of the top byte.
    QTest::newRow("uint64 high byte") << "I = uint64([72057594037927936])" << 1 << 1 << 4
                                      << QByteArray("\x01", 1) << "";
    // Clamped to 0..1: 1.2 gives 255, not 50; -0.1 gives 0, not 231.
    QTest::newRow("double clamps") << "I = [1.2 0.5 -0.1 1]" << 4 << 1 << 4
                                   << QByteArray("\xff\x7f\x00\xff", 4) << "";
    QTest::newRow("single clamps") << "I = single([1.5 0.2])" << 2 << 1 << 4 << QByteArray("\xff\x33", 2) << "";
    // The widest image accepted; the next row is one pixel wider and is refused.
    QTest::newRow("3960 wide") << "I = repmat(uint8([9]), 1, 3960)" << 3960 << 1 << 3960
                               << QByteArray(3960, '\x09') << "";
    QTest::newRow("3961 wide") << "I = repmat(uint8([9]), 1, 3961)" << 0 << 0 << 0 << QByteArray()
                               << "MATLAB: image is too big, maximum allowed size is 3960*2160px";
    QTest::newRow("char") << "I = 'ab'" << 0 << 0 << 0 << QByteArray()
                          << "MATALB: image array has unsupported class ID: 4";
    QTest::newRow("empty") << "I = []" << 0 << 0 << 0 << QByteArray() << "MATLAB: can't convert empty image";
}

void tst_KyQmlMatlabEngine::arrayToImage()
{
    QFETCH(QString, command);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, lineLength);
    QFETCH(QByteArray, row0);
    QFETCH(QString, logged);
    QVERIFY(evaluate(command) > 0);
    g_log.clear();
    QObject* object = toImage("I");
    // A row with an expected message is a refusal: no image may come back, and the size columns
    // are unused.
    if (!logged.isEmpty()) {
        QVERIFY(!object);
        QVERIFY2(g_log.filter(logged).size() == 1, qPrintable(g_log.join('\n')));
        return;
    }
    auto* container = qobject_cast<KyImageContainer*>(object);
    QVERIFY(container);
    const QImage image = container->getImage();
    QCOMPARE(image.format(), QImage::Format_Grayscale8);
    QCOMPARE(image.size(), QSize(width, height));
    QCOMPARE(image.bytesPerLine(), lineLength);
    // Compares the pixels only; the padding bytes at the end of the line are left out.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(image.constScanLine(0)), width), row0);
    // Arrays are stored column by column, so 6 at the start of the second line shows that rows and
    // columns were not swapped.
    if (height == 2)
        QCOMPARE(image.constScanLine(1)[0], uchar(6));
    delete container;
}

// Images larger than one block of the conversion, with sizes that are not
// multiples of its 16 x 16 pixel tiles or 128 column blocks: every byte of
// every line against the array's elements. v(r, c, k) is in 0 ... 299;
// integer classes carry v mod 256 in their high byte, double and single
// (v - 19.5) / 255, which gives v - 20 clamped to 0 ... 255.
void tst_KyQmlMatlabEngine::arrayToImageEveryPixel_data()
{
    QTest::addColumn<int>("classId");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("channels");
    // The width is rounded up to 4 pixels before it is multiplied by the channels: 150 becomes
    // 152, and 152 * 3 = 456. Rounding the 450 bytes instead would give 452.
    QTest::addColumn<int>("lineLength");
    // The first number is the array's class: 9 is uint8, 11 uint16, 6 double and 7 single.
    QTest::newRow("uint8 rgb 37 x 150") << 9 << 37 << 150 << 3 << 456;
    QTest::newRow("uint8 gray 33 x 145") << 9 << 33 << 145 << 1 << 148;
    QTest::newRow("uint8 rgb 16 x 131") << 9 << 16 << 131 << 3 << 396;
    QTest::newRow("uint16 rgb 20 x 133") << 11 << 20 << 133 << 3 << 408;
    QTest::newRow("double gray 35 x 18") << 6 << 35 << 18 << 1 << 20;
    QTest::newRow("single rgb 17 x 32") << 7 << 17 << 32 << 3 << 96;
}

void tst_KyQmlMatlabEngine::arrayToImageEveryPixel()
{
    QFETCH(int, classId);
    QFETCH(int, height);
    QFETCH(int, width);
    QFETCH(int, channels);
    QFETCH(int, lineLength);
    // The r * c / 7 term, an integer division, makes the pattern differ between tiles, so a
    // misplaced tile shows up. For example v(1, 2, 1) = 29 + 26 + 71 + 0 = 126.
    auto v = [](int r, int c, int k) { return (r * 29 + c * 13 + k * 71 + r * c / 7) % 300; };
    const size_t dims[3] = {size_t(height), size_t(width), size_t(channels)};
    void* array = fake<void* (*)(size_t, const size_t*, int, int)>("mxCreateNumericArray")(3, dims, classId, 0);
    QVERIFY(array);
    void* data = fake<void* (*)(void*)>("mxGetData")(array);
    for (int k = 0; k < channels; ++k)
        for (int c = 0; c < width; ++c)
            for (int r = 0; r < height; ++r) {
                // Storage order: rows run fastest, then columns, then colour planes. With 37 rows
                // and 150 columns, r = 2, c = 1, k = 1 gives (150 + 1) * 37 + 2 = 5589.
                const size_t i = (size_t(k) * width + c) * height + r;
                const int x = v(r, c, k);
                switch (classId) {
                case 9: static_cast<quint8*>(data)[i] = quint8(x); break;
                // The low byte gets an unrelated value, so a conversion that takes the wrong byte
                // gives wrong pixels.
                case 11: static_cast<quint16*>(data)[i] = quint16((x % 256) << 8 | ((r + c) & 0xff)); break;
                // The extra half keeps the scaled value clear of whole numbers: v = 100 gives
                // 80.5, cut to 80, whatever the small floating-point error.
                case 6: static_cast<double*>(data)[i] = (x - 19.5) / 255; break;
                default: static_cast<float*>(data)[i] = float((x - 19.5) / 255); break;
                }
            }
    // Stores the array directly in the simulated session, without the module, so the conversion to
    // an image is the only thing tested.
    QCOMPARE(fake<int (*)(void*, const char*, void*)>("engPutVariable")(nullptr, "J", array), 0);
    // The caller still owns the array after storing it. Left alive, it would make the count in
    // cleanup() fail.
    fake<void (*)(void*)>("mxDestroyArray")(array);

    QScopedPointer<QObject> object(toImage("J"));
    auto* container = qobject_cast<KyImageContainer*>(object.data());
    QVERIFY(container);
    const QImage image = container->getImage();
    QCOMPARE(image.format(), channels == 3 ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    QCOMPARE(image.size(), QSize(width, height));
    QCOMPARE(image.bytesPerLine(), lineLength);
    const bool integer = classId == 9 || classId == 11;
    for (int r = 0; r < height; ++r) {
        QByteArray expected;
        for (int c = 0; c < width; ++c)
            for (int k = 0; k < channels; ++k)
                expected.append(char(integer ? v(r, c, k) % 256 : qBound(0, v(r, c, k) - 20, 255)));
        const QByteArray line(reinterpret_cast<const char*>(image.constScanLine(r)), width * channels);
        QVERIFY2(line == expected, qPrintable(QString("line %1").arg(r)));
    }
}

// A BGR frame stored and read back as an RGB image; the stored array read
// in Octave with reshape gives the picture's RGB.
void tst_KyQmlMatlabEngine::videoFrameRoundTrip()
{
    cv::Mat bgr(2, 3, CV_8UC3);
    QByteArray rgb; // row after row
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            // Blue stays within 0 to 12, green within 100 to 112 and red within 200 to 212, with
            // the row in the tens and the column in the units. Any swap of channels, rows or
            // columns therefore changes the bytes.
            const uchar b = uchar(10 * r + c), g = uchar(100 + 10 * r + c), red = uchar(200 + 10 * r + c);
            bgr.at<cv::Vec3b>(r, c) = cv::Vec3b(b, g, red);
            rgb.append(char(red)).append(char(g)).append(char(b));
        }
    KyReference<KyIplImageData> frame(new KyIplImageData(bgr, 1, 0, 0, 0, 0, 0, 0, QString()));
    QScopedPointer<QObject> qdata(frame->createQData());
    int id = -2;
    QMetaObject::invokeMethod(m_math, "putVariable", Q_RETURN_ARG(int, id), Q_ARG(QString, "F"),
                              Q_ARG(QObject*, qdata.data()));
    QVERIFY(id > 0);
    QScopedPointer<QObject> object(toImage("F"));
    auto* container = qobject_cast<KyImageContainer*>(object.data());
    QVERIFY(container);
    QImage image = container->getImage();
    QCOMPARE(image.format(), QImage::Format_RGB888);
    QCOMPARE(image.bytesPerLine(), 12); // 3 x (3 rounded up to 4)
    QByteArray got;
    // Copies 9 of the 12 bytes of each line, that is 3 pixels of 3 bytes without the padding.
    for (int r = 0; r < 2; ++r)
        got.append(reinterpret_cast<const char*>(image.constScanLine(r)), 9);
    QCOMPARE(got, rgb);

    // 16-bit frames are refused with their depth and channel count.
    cv::Mat gray16(2, 2, CV_16UC1, cv::Scalar(0));
    KyReference<KyIplImageData> frame16(new KyIplImageData(gray16, 1, 0, 0, 0, 0, 0, 0, QString()));
    QScopedPointer<QObject> qdata16(frame16->createQData());
    g_log.clear();
    QMetaObject::invokeMethod(m_math, "putVariable", Q_RETURN_ARG(int, id), Q_ARG(QString, "G"),
                              Q_ARG(QObject*, qdata16.data()));
    // id still holds the positive value from the first frame, so -1 can only come from this call.
    QCOMPARE(id, -1);
    QCOMPARE(g_log.filter("MATLAB: unsupported IplImage format, depth: 2, channels: 1").size(), 1);

    // The checks above have already run; only the comparison with Octave is skipped.
    if (QStandardPaths::findExecutable("octave-cli").isEmpty())
        QSKIP("octave-cli is not installed");
    toVar("F"); // the store is carried out before this read
    const QString dump = m_dir.path() + "/frame.bin";
    // Writes the stored array to a file, which Octave then reads as plain uint8 values.
    QCOMPARE(fake<int (*)(const char*, const char*)>("fakeMatlabDumpVariable")("F", QFile::encodeName(dump)), 0);
    QProcess octave;
    // reshape rebuilds the 2 x 3 x 3 array from storage order. permute then puts the channels
    // first, the columns second and the rows last, so (:) lists red, green, blue for each pixel,
    // row after row, like rgb.
    octave.start("octave-cli", {"--no-gui", "--norc", "--eval",
        QString("fid = fopen('%1'); A = fread(fid, Inf, 'uint8=>uint8'); fclose(fid);"
                "A = reshape(A, 2, 3, 3); printf('%d ', permute(A, [3 2 1])(:));").arg(dump)});
    QVERIFY(octave.waitForFinished(60000));
    QByteArray expected;
    // Without the cast, a byte such as 200 would print as -56 where char is signed.
    for (char c : rgb)
        expected += QByteArray::number(uchar(c)) + ' ';
    QCOMPARE(octave.readAllStandardOutput().trimmed(), expected.trimmed());
}

void tst_KyQmlMatlabEngine::busFrames_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("expected");
    // The array is a column: 1234567, the identifier 0x123 = 291, then 2, then one element per
    // payload byte. The 99 passed to the frame does not appear in it. The last byte stays 255 and
    // does not become -1.
    QTest::newRow("8 bytes") << QByteArray("\x01\x02\x03\x04\x05\x06\x07\xff", 8)
                             << "[[1234567],[291],[2],[1],[2],[3],[4],[5],[6],[7],[255]]";
    // Without a payload only the three leading elements remain.
    QTest::newRow("no payload") << QByteArray() << "[[1234567],[291],[2]]";
}

void tst_KyQmlMatlabEngine::busFrames()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, expected);
    KyReference<KyCANFrameData> can(new KyCANFrameData(0x123, reinterpret_cast<const uchar*>(payload.constData()),
                                                       uint(payload.size()), 2, 99, 1234567));
    BusFrameObject object(can.data());
    int id = -2;
    QMetaObject::invokeMethod(m_math, "putVariable", Q_RETURN_ARG(int, id), Q_ARG(QString, "B"),
                              Q_ARG(QObject*, &object));
    QVERIFY(id > 0);
    QCOMPARE(json(toVar("B")), expected);
}

void tst_KyQmlMatlabEngine::putOtherObject()
{
    QObject other;
    int id = -2;
    QMetaObject::invokeMethod(m_math, "putVariable", Q_RETURN_ARG(int, id), Q_ARG(QString, "O"),
                              Q_ARG(QObject*, &other));
    // An object that is neither a video frame nor a bus frame gives 0, unlike the -1 for a frame
    // in an unsupported format.
    QCOMPARE(id, 0);
    // The same method name with a number as its argument stores a scalar.
    QMetaObject::invokeMethod(m_math, "putVariable", Q_RETURN_ARG(int, id), Q_ARG(QString, "V"), Q_ARG(double, 4.5));
    QVERIFY(id > 0);
    QCOMPARE(json(toVar("V")), QStringLiteral("4.5"));
}

// Printed output after each evaluation, cut at 8192 bytes; a read repeats
// the buffer; an error inside the engine arrives as output too.
void tst_KyQmlMatlabEngine::output()
{
    QSignalSpy output(m_math, SIGNAL(output(QString)));
    QSignalSpy done(m_math, SIGNAL(commandDone(int)));
    const int a = evaluate("disp('hello')");
    // 9000 characters and the line break exceed the limit, so 8192 x are left and the line break
    // is lost.
    const int b = evaluate("disp(repmat('x', 1, 9000))");
    const int c = evaluate("error('boom')");
    // 8191 characters and the line break make exactly 8192 bytes, so nothing is cut.
    const int d = evaluate("disp(repmat('y', 1, 8191))");
    // Reading a variable that doesn't exist still counts as an operation: it causes the fifth
    // output and the fifth commandDone.
    toVar("nothing");
    QTRY_COMPARE(output.count(), 5);
    QCOMPARE(output.at(0).at(0).toString(), QStringLiteral("hello\n"));
    QCOMPARE(output.at(1).at(0).toString(), QString(8192, 'x'));
    QVERIFY(output.at(2).at(0).toString().contains("boom"));
    QCOMPARE(output.at(3).at(0).toString(), QString(8191, 'y') + '\n');
    QCOMPARE(output.at(4).at(0).toString(), output.at(3).at(0).toString());
    QCOMPARE(done.count(), 5);
    QCOMPARE(done.at(0).at(0).toInt(), a);
    QCOMPARE(done.at(3).at(0).toInt(), d);
    // The failed command takes its place in the numbering like the others.
    QVERIFY(b == a + 1 && c == b + 1 && d == c + 1);
}

void tst_KyQmlMatlabEngine::idsAfterRestart()
{
    evaluate("A = 1");
    // Ids are past 1 before the restart, so the 1 expected afterwards shows that counting began
    // again.
    QVERIFY(evaluate("A = 2") > 1);
    // A read before the new session has opened gives null at once.
    fake<void (*)(int)>("fakeMatlabSetOpenDelayMs")(500);
    // The opening delay is set beforehand, so the new session is still opening when the read below
    // is made.
    QMetaObject::invokeMethod(m_math, "restart");
    QCOMPARE(evaluate("A = 3"), 1);
    QCOMPARE(evaluate("A = 4"), 2);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(toVar("A").isNull());
    // 300 ms is less than both the 500 ms opening delay and the 500 ms read limit, so the read
    // can't have waited for either.
    QVERIFY(timer.elapsed() < 300);
    fake<void (*)(int)>("fakeMatlabSetOpenDelayMs")(0);
    // Both commands were queued while the session was opening and run in order once it is open, so
    // the last value is 4.
    QTRY_COMPARE(toVar("A").toInt(), 4);
}

void tst_KyQmlMatlabEngine::evaluateFile()
{
    QFile script(m_viewDir + "/setup.m");
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("S = [7 8]\ndisp(S)\n");
    script.close();
    int id = -2;
    // A relative name, looked up in the base directory where the script was just written.
    QMetaObject::invokeMethod(m_math, "evaluateFile", Q_RETURN_ARG(int, id), Q_ARG(QString, "setup.m"));
    QVERIFY(id > 0);
    QCOMPARE(json(toVar("S")), QStringLiteral("[7,8]"));

    g_log.clear();
    QMetaObject::invokeMethod(m_math, "evaluateFile", Q_RETURN_ARG(int, id), Q_ARG(QString, "missing.m"));
    QCOMPARE(id, -1);
    // The text ends at the dash because the reason that follows it comes from the system.
    QCOMPARE(g_log.filter("ERROR: failed to open file " + m_viewDir + "/missing.m - ").size(), 1);

    // Exactly 64 MiB is read; one byte more is refused before reading.
    QFile big(m_dir.path() + "/big.m");
    QVERIFY(big.open(QIODevice::WriteOnly));
    QVERIFY(big.resize(64 * 1024 * 1024 + 1));
    big.close();
    g_log.clear();
    QMetaObject::invokeMethod(m_math, "evaluateFile", Q_RETURN_ARG(int, id), Q_ARG(QString, big.fileName()));
    QCOMPARE(id, -1);
    QCOMPARE(g_log.filter("ERROR: file " + big.fileName() + " is too big, maximum allowed size is 64Mb").size(), 1);
    QVERIFY(big.resize(64 * 1024 * 1024));
    QFile::remove(big.fileName());
}

// A read behind a long command gives up after the set time; its late
// result is destroyed, not handed to the next read.
void tst_KyQmlMatlabEngine::readTimesOut()
{
    evaluate("A = 1");
    // Keeps the engine busy for 1.2 s, well past the 500 ms limit of the read behind it.
    evaluate("pause(1.2)");
    g_log.clear();
    QElapsedTimer timer;
    timer.start();
    QVERIFY(toVar("A").isNull());
    // Leaves room above the 500 ms limit but stays below the 1200 ms pause, so the read gave up
    // and did not simply wait for the pause to end.
    QVERIFY2(timer.elapsed() < 1100, QByteArray::number(timer.elapsed()));
    QCOMPARE(g_log.filter("gave no result within 500 ms").size(), 1);
    evaluate("A = 2");
    // About 500 + 1000 ms have now passed, more than the pause, so the late result for A = 1 has
    // arrived. The next read must give 2 and not that old 1.
    QTest::qWait(1000);
    QCOMPARE(toVar("A").toInt(), 2);
}

void tst_KyQmlMatlabEngine::outsideLatin1Refused()
{
    evaluate("A = 1");
    // Makes sure the assignment has been carried out before the last command is recorded.
    toVar("A");
    const QByteArray before = fake<const char* (*)()>("fakeMatlabLastCommand")();
    g_log.clear();
    QCOMPARE(evaluate(QString::fromUtf8("disp('\xe2\x82\xac')")), -1);
    int id = -2;
    QMetaObject::invokeMethod(m_math, "putVariable", Q_RETURN_ARG(int, id),
                              Q_ARG(QString, QString::fromUtf8("\xce\xb1")), Q_ARG(double, 1));
    QCOMPARE(id, -1);
    QVERIFY(toVar(QString::fromUtf8("A\xce\xb1")).isNull());
    // One message each for the refused command, the refused store and the refused read.
    QCOMPARE(g_log.filter("outside Latin-1").size(), 3);
    // The last command is unchanged, so none of the refused texts reached the engine.
    QCOMPARE(QByteArray(fake<const char* (*)()>("fakeMatlabLastCommand")()), before);
    // Latin-1 itself passes unchanged.
    QVERIFY(evaluate(QString::fromUtf8("T = 'caf\xc3\xa9'")) > 0);
    // Waits until the assignment has run; the result is not needed, as char arrays are refused by
    // arrayToVar.
    toVar("T");
    QCOMPARE(fakeVariableText("T"), QString::fromUtf8("caf\xc3\xa9"));
}

void tst_KyQmlMatlabEngine::openFailsThenRestart()
{
    // Set before the restart, because the restart itself tries to open the engine.
    fake<void (*)(int)>("fakeMatlabSetOpenFails")(1);
    QSignalSpy output(m_math, SIGNAL(output(QString)));
    QSignalSpy done(m_math, SIGNAL(commandDone(int)));
    QMetaObject::invokeMethod(m_math, "restart");
    QTRY_COMPARE(output.count(), 1);
    QCOMPARE(output.at(0).at(0).toString(), QStringLiteral("ERROR: failed to open Matlab engine"));
    // Commands still get ids while the engine isn't open, but no commandDone follows, as checked
    // below.
    QVERIFY(evaluate("A = 1") > 0);
    int id = -2;
    QMetaObject::invokeMethod(m_math, "putVariable", Q_RETURN_ARG(int, id), Q_ARG(QString, "V"), Q_ARG(double, 1));
    QVERIFY(id > 0);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(toVar("A").isNull());
    QVERIFY(!toImage("A"));
    // Two reads that ran into their limit would take 1000 ms, so both must have returned at once.
    QVERIFY(timer.elapsed() < 200);
    QCOMPARE(done.count(), 0);
    fake<void (*)(int)>("fakeMatlabSetOpenFails")(0);
    QMetaObject::invokeMethod(m_math, "restart"); // drops the queued store
    // Counting starts at 1 again, although two operations had been queued before the restart.
    QCOMPARE(evaluate("A = 5"), 1);
    QTRY_COMPARE(toVar("A").toInt(), 5);
}

// Reads a char variable straight from the simulated library, since arrayToVar refuses that class.
QString tst_KyQmlMatlabEngine::fakeVariableText(const QString& name)
{
    auto get = fake<void* (*)(void*, const char*)>("engGetVariable");
    auto data = fake<void* (*)(void*)>("mxGetData");
    auto dims = fake<const size_t* (*)(void*)>("mxGetDimensions");
    auto destroy = fake<void (*)(void*)>("mxDestroyArray");
    void* array = get(nullptr, name.toLatin1().constData());
    if (!array)
        return QString();
    // A text is a single row of characters, so its length is the number of columns.
    const size_t n = dims(array)[1];
    // Characters are 16-bit units without a terminator, so the length has to be passed. The text
    // is copied before the array is destroyed.
    const QString text = QString::fromUtf16(static_cast<const char16_t*>(data(array)), int(n));
    destroy(array);
    return text;
}

// The fixture's arrays as the simulated engine builds them and as Octave
// does: class, size and elements in storage order.
void tst_KyQmlMatlabEngine::octaveAgrees()
{
    if (QStandardPaths::findExecutable("octave-cli").isEmpty())
        QSKIP("octave-cli is not installed");
    const QString fixture = kyTestDataDir() + "/matlab/arrays.m";
    QFile file(fixture);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(evaluate(QString::fromUtf8(file.readAll())) > 0);
    // Waits until the whole fixture has been evaluated, because the calls below go to the library
    // directly and not through the queue.
    toVar("A");
    const QStringList names = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"};
    // Indexed by the class number the library returns, so the order must not change.
    static const char* classes[] = {"unknown", "cell", "struct", "logical", "char", "void", "double", "single",
                                    "int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64"};
    auto get = fake<void* (*)(void*, const char*)>("engGetVariable");
    auto classId = fake<int (*)(void*)>("mxGetClassID");
    auto ndims = fake<size_t (*)(void*)>("mxGetNumberOfDimensions");
    auto dims = fake<const size_t* (*)(void*)>("mxGetDimensions");
    auto data = fake<void* (*)(void*)>("mxGetData");
    auto destroy = fake<void (*)(void*)>("mxDestroyArray");
    QStringList ours;
    for (const QString& name : names) {
        void* array = get(nullptr, name.toLatin1().constData());
        QVERIFY2(array, qPrintable(name));
        const int id = classId(array);
        QStringList size;
        size_t count = 1;
        for (size_t i = 0; i < ndims(array); ++i) {
            size << QString::number(qulonglong(dims(array)[i]));
            // A dimension of 0 makes the count 0, so an empty array gives a line that ends at the
            // colon.
            count *= dims(array)[i];
        }
        QString line = name + ' ' + classes[id] + " [" + size.join(' ') + "]:";
        const char* p = static_cast<const char*>(data(array));
        for (size_t i = 0; i < count; ++i) {
            double v = 0;
            switch (id) {
            case 3: case 9: v = reinterpret_cast<const quint8*>(p)[i]; break;
            case 8: v = reinterpret_cast<const qint8*>(p)[i]; break;
            // Characters are stored as 16-bit units, so they are read like uint16.
            case 4: case 11: v = reinterpret_cast<const quint16*>(p)[i]; break;
            case 10: v = reinterpret_cast<const qint16*>(p)[i]; break;
            case 7: v = reinterpret_cast<const float*>(p)[i]; break;
            case 12: v = reinterpret_cast<const qint32*>(p)[i]; break;
            case 13: v = reinterpret_cast<const quint32*>(p)[i]; break;
            // Values beyond 2 to the power of 53 may lose digits in a double; the Octave side
            // converts with double() in the same way.
            case 14: v = double(reinterpret_cast<const qint64*>(p)[i]); break;
            case 15: v = double(reinterpret_cast<const quint64*>(p)[i]); break;
            default: v = reinterpret_cast<const double*>(p)[i]; break;
            }
            // 17 significant digits are enough to tell any two doubles apart, and Octave prints
            // with the same format.
            line += ' ' + QString::asprintf("%.17g", v);
        }
        ours << line;
        destroy(array);
    }
    QProcess octave;
    // Octave runs the same fixture and prints one line per variable in the layout built above:
    // name, class, size and elements. v(:) lists the elements in storage order.
    octave.start("octave-cli", {"--no-gui", "--norc", "--eval",
        QString("source('%1'); for n = {%2}; v = eval(n{1}); s = size(v);"
                "printf('%s %s [%s]:', n{1}, class(v), strjoin(arrayfun(@num2str, s, 'UniformOutput', false), ' '));"
                "printf(' %.17g', double(v(:))); printf('\\n'); end")
            .arg(fixture, "'" + names.join("','") + "'")});
    QVERIFY(octave.waitForFinished(60000));
    // Octave's printf prints its format once for an empty argument: a
    // trailing blank on the empty array's line.
    QStringList theirs;
    for (const QString& line : QString::fromUtf8(octave.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        theirs << line.trimmed();
    // If Octave printed nothing, its error text is shown in place of a bare mismatch.
    QVERIFY2(!theirs.isEmpty(), octave.readAllStandardError().constData());
    QCOMPARE(ours.join('\n'), theirs.join('\n'));
}

// The include below brings in the meta-object code for the Q_OBJECT class, which is defined in
// this source file and not in a header.
QTEST_MAIN(tst_KyQmlMatlabEngine)
#include "tst_kyqmlmatlabengine.moc"
