/*
 * Tests the editor widgets that a KyPropertyDescriptor builds for one named property of an owner.
 * An editor takes its start value from the owner, passes edits on to it and, where the tests look,
 * follows its propertyChanged signal. Companion properties, named after the property plus List,
 * IconList, Enabled or Visible, supply entries, icons and state. The test owner counts its setter
 * calls, which shows whether filling an editor writes anything back. Values to be shown at first
 * are set before createAccessorWidget(), since the editor is filled there.
 */
#include <QtTest/QtTest>

#include "kycomponent.h"
#include "kydialogprovider.h"
#include "kypropertychoicewidget.h"
#include "kypropertydescriptor.h"
#include "kypropertymultichoicewidget.h"
#include "kyreference.h"

#include <QtGui/QIcon>
#include <QtGui/QPixmap>
#include <QtGui/QValidator>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTextEdit>

namespace {

// Owner with declared Qt properties; each setter reports the change the way
// components do. Companions not declared here are set as dynamic properties.
class Owner : public KyComponent
{
    Q_OBJECT
    Q_PROPERTY(int number READ number WRITE setNumber)
    Q_PROPERTY(double real READ real WRITE setReal)
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(int choice READ choice WRITE setChoice)
    Q_PROPERTY(QStringList choiceList MEMBER m_choiceList)
    Q_PROPERTY(QVariantList multi READ multi WRITE setMulti)
    Q_PROPERTY(QStringList multiList MEMBER m_multiList)
    Q_PROPERTY(bool flag READ flag WRITE setFlag)
    Q_PROPERTY(QString path READ path WRITE setPath)
public:
    const QString getObjectText() override { return QStringLiteral("owner"); }
    QIcon getIcon() override { return QIcon(); }

    int number() const { return m_number; }
    void setNumber(int v) { write(m_number, v, "number"); }
    double real() const { return m_real; }
    void setReal(double v) { write(m_real, v, "real"); }
    QString text() const { return m_text; }
    void setText(const QString& v) { write(m_text, v, "text"); }
    int choice() const { return m_choice; }
    void setChoice(int v) { write(m_choice, v, "choice"); }
    QVariantList multi() const { return m_multi; }
    void setMulti(const QVariantList& v) { write(m_multi, v, "multi"); }
    bool flag() const { return m_flag; }
    void setFlag(bool v) { write(m_flag, v, "flag"); }
    QString path() const { return m_path; }
    void setPath(const QString& v) { write(m_path, v, "path"); }

    // Counts setter calls through write(). Tests set it to 0 after preparing the owner, so a later
    // count shows just what an editor or the next setter call wrote.
    int writes = 0;
    // Assigned directly by the tests, which emits nothing; a test that wants the change reported
    // has to emit propertyChanged itself.
    QStringList m_choiceList;
    QStringList m_multiList;

private:
    template <class T>
    void write(T& field, const T& v, const char* name)
    {
        // The field is stored before the signal, so a listener that reads the property back gets
        // the new value. An equal value is stored and reported too, so an editor that wrote back
        // while refreshing would show up as an extra write.
        ++writes;
        field = v;
        emit propertyChanged(QString::fromLatin1(name));
    }

    int m_number = 0;
    double m_real = 0.0;
    QString m_text;
    int m_choice = 0;
    QVariantList m_multi;
    bool m_flag = false;
    QString m_path;
};

// Answers file dialogs without showing any and keeps the arguments it was called with. An empty
// reply returns an empty list, as a cancelled dialog does.
class ScriptedDialogs : public KyDialogProvider
{
public:
    QString reply;
    int asked = 0;
    QString caption;
    QString dir;
    QString filter;

    bool askYesNo(QWidget*, const QString&, const QString&) override { return false; }
    void showMessage(MessageKind, QWidget*, const QString&, const QString&) override {}
    QStringList chooseFiles(FileMode, QWidget*, const QString& c, const QString& d, const QString& f, QString*,
                            QFileDialog::Options) override
    {
        ++asked;
        caption = c;
        dir = d;
        filter = f;
        return reply.isEmpty() ? QStringList() : QStringList{reply};
    }
    std::unique_ptr<Progress> openProgress(QWidget*, const QString&, const QString&, int, int) override
    {
        return nullptr;
    }
};

using D = KyPropertyDescriptor;

} // namespace

class TestKyPropertyDescriptor : public QObject
{
    Q_OBJECT

    KyReference<Owner> m_owner;

    KyReference<D> make(D::Type type, const char* name, double min = 0, double max = 100, double step = 1)
    {
        return KyReference<D>(new D(m_owner.data(), type, QString::fromLatin1(name), QStringLiteral("Label"), min,
                                    max, step));
    }

private slots:
    // Qt Test runs init() and cleanup() around each test and each data row, so dynamic properties
    // set in one row do not reach the next.
    void init() { m_owner = new Owner; }
    void cleanup() { m_owner.reset(); }

    void spinBoxAndSlider_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("step");
        QTest::addColumn<int>("ownerValue");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("intMin");
        QTest::addColumn<int>("intMax");
        QTest::addColumn<int>("intStep");
        QTest::newRow("spin in range") << int(D::SpinBox) << 0.0 << 100.0 << 1.0 << 42 << 42 << 0 << 100 << 1;
        QTest::newRow("spin clamped") << int(D::SpinBox) << 0.0 << 100.0 << 1.0 << 250 << 100 << 0 << 100 << 1;
        // Limits and step lose their fraction: 0.9 to 10.7 by 2.5 becomes 0 to 10 by 2.
        QTest::newRow("spin truncated") << int(D::SpinBox) << 0.9 << 10.7 << 2.5 << 5 << 5 << 0 << 10 << 2;
        // Limits of 1e12 do not fit an int, so they are held to the int range instead of being
        // converted as they are.
        QTest::newRow("spin huge limits") << int(D::SpinBox) << -1e12 << 1e12 << 1.0 << 7 << 7
                                          << std::numeric_limits<int>::min() << std::numeric_limits<int>::max()
                                          << 1;
        // The step of 5.0 is not passed on: a slider keeps a single step of 1.
        QTest::newRow("slider clamped") << int(D::Slider) << 0.0 << 100.0 << 5.0 << 250 << 100 << 0 << 100 << 1;
        // Truncation goes towards zero, so -3.7 becomes -3 and not -4.
        QTest::newRow("slider truncated") << int(D::Slider) << -3.7 << 10.7 << 2.5 << 4 << 4 << -3 << 10 << 1;
    }
    void spinBoxAndSlider()
    {
        QFETCH(int, type);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(double, step);
        QFETCH(int, ownerValue);
        QFETCH(int, shown);
        QFETCH(int, intMin);
        QFETCH(int, intMax);
        QFETCH(int, intStep);
        m_owner->setNumber(ownerValue);
        KyReference<D> d = make(D::Type(type), "number", min, max, step);
        QScopedPointer<QWidget> w(d->createAccessorWidget());
        QVERIFY(d->isStrechEnabled());

        int value = 0, lo = 0, hi = 0, st = 0;
        std::function<void(int)> set;
        // Both editor kinds are reduced to the same four numbers and one setter, so that the
        // checks below serve all rows.
        if (auto* box = qobject_cast<QSpinBox*>(w.data())) {
            value = box->value(), lo = box->minimum(), hi = box->maximum(), st = box->singleStep();
            set = [box](int v) { box->setValue(v); };
        } else {
            auto* slider = qobject_cast<QSlider*>(w.data());
            QVERIFY(slider);
            QCOMPARE(slider->orientation(), Qt::Horizontal);
            value = slider->value(), lo = slider->minimum(), hi = slider->maximum(), st = slider->singleStep();
            set = [slider](int v) { slider->setValue(v); };
        }
        QCOMPARE(value, shown);
        QCOMPARE(lo, intMin);
        QCOMPARE(hi, intMax);
        QCOMPARE(st, intStep);
        // A clamped value is written back at once, so owner and editor agree.
        QCOMPARE(m_owner->number(), shown);

        set(intMin + 1);
        // intMin + 1 differs from the shown value in every row, such as 1 against 42 or -2 against
        // 4. That matters because Qt emits no change signal when the same value is set again.
        QCOMPARE(m_owner->number(), intMin + 1);
    }

    void doubleSpinBox_data()
    {
        QTest::addColumn<double>("ownerValue");
        QTest::addColumn<double>("shown");
        // Shown as 100 while the owner keeps 250: unlike the integer editors, this one does not
        // write a clamped value back.
        QTest::newRow("above maximum") << 250.0 << 100.0;
        // Two decimals turn 1.234 into 1.23 on display only; writing it back would lose the
        // owner's last digit.
        QTest::newRow("more decimals") << 1.234 << 1.23;
    }
    void doubleSpinBox()
    {
        QFETCH(double, ownerValue);
        QFETCH(double, shown);
        m_owner->setReal(ownerValue);
        m_owner->writes = 0;
        KyReference<D> d = make(D::DoubleSpinBox, "real", 0, 100, 0.5);
        QScopedPointer<QWidget> w(d->createAccessorWidget());
        auto* box = qobject_cast<QDoubleSpinBox*>(w.data());
        QVERIFY(box);
        QCOMPARE(box->decimals(), 2);
        QCOMPARE(box->singleStep(), 0.5);
        QCOMPARE(box->value(), shown);
        // Nothing is written until the user edits.
        QCOMPARE(m_owner->writes, 0);
        QCOMPARE(m_owner->real(), ownerValue);
        box->setValue(5.5);
        QCOMPARE(m_owner->real(), 5.5);
    }

    void textEditors()
    {
        m_owner->setText(QStringLiteral("hello"));
        KyReference<D> line = make(D::LineEdit, "text");
        // The flag is settled by createAccessorWidget(): it is true before and turns false once
        // the line edit is built. Ask for it after building the editor, not before.
        QVERIFY(line->isStrechEnabled());
        QScopedPointer<QWidget> w1(line->createAccessorWidget());
        QVERIFY(!line->isStrechEnabled());
        auto* edit = qobject_cast<QLineEdit*>(w1.data());
        QVERIFY(edit);
        QCOMPARE(edit->text(), QStringLiteral("hello"));
        QVERIFY(!edit->validator());
        // setText() leaves the cursor at the end, so the typed character is appended.
        QTest::keyClicks(edit, QStringLiteral("!"));
        QCOMPARE(m_owner->text(), QStringLiteral("hello!"));
        edit->clear(); // no validator: an empty text is a value like any other
        QCOMPARE(m_owner->text(), QString());

        m_owner->setText(QStringLiteral("a\nb"));
        KyReference<D> text = make(D::TextEdit, "text");
        QScopedPointer<QWidget> w2(text->createAccessorWidget());
        QVERIFY(text->isStrechEnabled());
        auto* te = qobject_cast<QTextEdit*>(w2.data());
        QVERIFY(te);
        QCOMPARE(te->toPlainText(), QStringLiteral("a\nb"));
        te->setPlainText(QStringLiteral("line 1\nline 2"));
        QCOMPARE(m_owner->text(), QStringLiteral("line 1\nline 2"));

        // A label only displays, so building it leaves the write count at 0.
        KyReference<D> label = make(D::Label, "text");
        m_owner->writes = 0;
        QScopedPointer<QWidget> w3(label->createAccessorWidget());
        QVERIFY(!label->isStrechEnabled());
        auto* l = qobject_cast<QLabel*>(w3.data());
        QVERIFY(l);
        QCOMPARE(l->text(), QStringLiteral("line 1\nline 2"));
        QCOMPARE(m_owner->writes, 0);
    }

    void lineEditValidatorGuardsOwner()
    {
        m_owner->setText(QStringLiteral("50"));
        KyReference<D> d(new D(m_owner.data(), D::LineEdit, QStringLiteral("text"), QStringLiteral("Port"),
                               new QIntValidator(10, 99)));
        QScopedPointer<QWidget> w(d->createAccessorWidget());
        auto* edit = qobject_cast<QLineEdit*>(w.data());
        QVERIFY(edit && edit->validator());
        edit->setText(QStringLiteral("7")); // intermediate on the way to 70
        // The editor shows 7, but only text the validator accepts for 10 to 99 reaches the owner,
        // which therefore keeps 50.
        QCOMPARE(m_owner->text(), QStringLiteral("50"));
        edit->setText(QStringLiteral("70"));
        QCOMPARE(m_owner->text(), QStringLiteral("70"));
        // One validator serves every editor built from the descriptor.
        QScopedPointer<QWidget> again(d->createAccessorWidget());
        QCOMPARE(qobject_cast<QLineEdit*>(again.data())->validator(), edit->validator());
    }

    void checkBox_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("CheckBox") << int(D::CheckBox);
        QTest::newRow("CheckBoxRow") << int(D::CheckBoxRow);
    }
    void checkBox()
    {
        QFETCH(int, type);
        m_owner->setFlag(true);
        KyReference<D> d = make(D::Type(type), "flag");
        QScopedPointer<QWidget> w(d->createAccessorWidget());
        auto* box = qobject_cast<QCheckBox*>(w.data());
        QVERIFY(box);
        QVERIFY(box->isChecked());
        box->click();
        QCOMPARE(m_owner->flag(), false);
        // A partly checked box is not unchecked, so the bool property becomes true.
        box->setCheckState(Qt::PartiallyChecked);
        QCOMPARE(m_owner->flag(), true);
    }

    void choice()
    {
        m_owner->m_choiceList = QStringList{"red", "green", "blue"};
        QPixmap pixmap(8, 8);
        pixmap.fill(Qt::red);
        // A QIcon, then an element that does not convert; the list is shorter
        // than the entries.
        m_owner->setProperty("choiceIconList", QVariantList{QIcon(pixmap), 5});
        // The property holds the index of an entry, so 1 selects "green".
        m_owner->setChoice(1);
        m_owner->writes = 0;

        KyReference<D> d = make(D::Choice, "choice");
        QScopedPointer<QWidget> w(d->createAccessorWidget());
        auto* box = qobject_cast<KyPropertyChoiceWidget*>(w.data());
        QVERIFY(box);
        QCOMPARE(box->count(), 3);
        QCOMPARE(box->currentIndex(), 1);
        QCOMPARE(box->itemText(2), QStringLiteral("blue"));
        QVERIFY(!box->itemIcon(0).isNull());
        QVERIFY(box->itemIcon(1).isNull());
        QVERIFY(box->itemIcon(2).isNull());
        QCOMPARE(m_owner->writes, 0); // filling the box wrote nothing

        box->setCurrentIndex(2);
        QCOMPARE(m_owner->choice(), 2);

        // A change of the list alone does not refill; a change of the value does.
        m_owner->m_choiceList = QStringList{"one", "two"};
        emit m_owner->propertyChanged(QStringLiteral("choiceList"));
        QCOMPARE(box->count(), 3);
        m_owner->writes = 0;
        // The refill reads the list anew, so the entries assigned above appear only now: two
        // instead of three.
        m_owner->setChoice(0); // emits propertyChanged("choice")
        QCOMPARE(box->count(), 2);
        QCOMPARE(box->currentIndex(), 0);
        QCOMPARE(box->itemText(1), QStringLiteral("two"));
        QCOMPARE(m_owner->writes, 1); // only our own write, none from the refill
    }

    void choiceWithoutValueStaysEmpty()
    {
        // Only the list exists, no property named mode. The box stays empty despite the two
        // entries, and the editor does not create the missing property.
        m_owner->setProperty("modeList", QStringList{"a", "b"});
        KyReference<D> d = make(D::Choice, "mode");
        QScopedPointer<QWidget> w(d->createAccessorWidget());
        auto* box = qobject_cast<KyPropertyChoiceWidget*>(w.data());
        QVERIFY(box);
        QCOMPARE(box->count(), 0);
        QVERIFY(!m_owner->property("mode").isValid());
    }

    void multiChoice()
    {
        m_owner->m_multiList = QStringList{"a", "b", "c", "d"};
        // The values are entry indices, so 2 and 0 select "c" and "a".
        m_owner->setMulti(QVariantList{2, 0, 9}); // 9 has no entry
        m_owner->writes = 0;
        KyReference<D> d = make(D::MultiChoice, "multi");
        QScopedPointer<QWidget> w(d->createAccessorWidget());
        auto* list = qobject_cast<KyPropertyMultiChoiceWidget*>(w.data());
        QVERIFY(list);
        QCOMPARE(list->count(), 4);
        QCOMPARE(list->item(3)->data(Qt::UserRole), QVariant(3));
        QVERIFY(list->item(0)->isSelected());
        QVERIFY(!list->item(1)->isSelected());
        QVERIFY(list->item(2)->isSelected());
        QCOMPARE(m_owner->writes, 0);

        // A click toggles one entry, leaving the others selected.
        list->show();
        // The item rectangle and the click below need a window that is laid out and on screen.
        QVERIFY(QTest::qWaitForWindowExposed(list));
        const QRect r = list->visualItemRect(list->item(1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
        QList<int> written;
        for (const QVariant& v : m_owner->multi())
            written.append(v.toInt());
        // The test does not rely on the order of the written indices, so it sorts them first. The
        // owner had {2, 0, 9}; the click adds 1, and 9, which has no entry, is dropped by this
        // first write.
        std::sort(written.begin(), written.end());
        QCOMPARE(written, (QList<int>{0, 1, 2}));

        m_owner->writes = 0;
        m_owner->setMulti(QVariantList{3});
        QCOMPARE(m_owner->writes, 1); // the refill wrote nothing back
        QCOMPARE(list->selectedItems().size(), 1);
        QVERIFY(list->item(3)->isSelected());
    }

    void fileName()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString file = tmp.filePath(QStringLiteral("a.log"));
        const QString other = tmp.filePath(QStringLiteral("b.log"));
        // The files must exist, because the editor passes on only the path of an existing file.
        for (const QString& f : {file, other}) {
            QFile out(f);
            QVERIFY(out.open(QIODevice::WriteOnly));
        }
        QVERIFY(QDir(tmp.path()).mkdir(QStringLiteral("sub")));

        // The file-filter constructor always makes a FileName descriptor.
        KyReference<D> d(new D(m_owner.data(), D::LineEdit, QStringLiteral("path"), QStringLiteral("Log file"),
                               QStringLiteral("Logs (*.log)")));
        QCOMPARE(d->getType(), D::FileName);
        QScopedPointer<QWidget> w(d->createAccessorWidget());
        QVERIFY(!d->isStrechEnabled());
        // The accessor is a container here, so its line edit and button are looked up as children.
        auto* edit = w->findChild<QLineEdit*>();
        auto* browse = w->findChild<QPushButton*>();
        QVERIFY(edit && browse);
        QCOMPARE(browse->text(), QStringLiteral("Browse"));

        // The directory itself, a subdirectory, the prefix "a.lo" that is passed while typing, and
        // a missing file: none of them is an existing file, so the owner's path stays empty.
        for (const QString& bad : {tmp.path(), tmp.filePath(QStringLiteral("sub")), file.left(file.size() - 1),
                                   tmp.filePath(QStringLiteral("missing.log"))}) {
            edit->setText(bad);
            QCOMPARE(m_owner->path(), QString());
            QCOMPARE(edit->text(), bad); // the editor keeps what was typed
        }
        edit->setText(file);
        QCOMPARE(m_owner->path(), file);

        // Browse starts in the directory of the current path and commits the choice.
        ScriptedDialogs dialogs;
        dialogs.reply = other;
        // setCurrent() hands back the provider it replaces. That one is put back before dialogs
        // goes out of scope, since the current provider would otherwise be a destroyed object.
        KyDialogProvider* previous = KyDialogProvider::setCurrent(&dialogs);
        browse->click();
        QCOMPARE(dialogs.asked, 1);
        QCOMPARE(dialogs.caption, QStringLiteral("Select Log file"));
        QCOMPARE(dialogs.filter, QStringLiteral("Logs (*.log)"));
        // Compared as canonical paths, since a temporary directory may be reached through a
        // symbolic link.
        QCOMPARE(QDir(dialogs.dir).canonicalPath(), QDir(tmp.path()).canonicalPath());
        QCOMPARE(m_owner->path(), other);
        QCOMPARE(edit->text(), other);

        // Cancelled: nothing changes. Without an existing path: home directory.
        dialogs.reply.clear();
        // The owner accepts any path; only the editor checks. The file is missing although its
        // directory exists, and that is enough to make Browse start in the home directory.
        m_owner->setPath(tmp.filePath(QStringLiteral("gone.log")));
        browse->click();
        QCOMPARE(dialogs.dir, QDir::homePath());
        QCOMPARE(m_owner->path(), tmp.filePath(QStringLiteral("gone.log")));
        KyDialogProvider::setCurrent(previous);

        // The line edit follows the owner on any reported change.
        QCOMPARE(edit->text(), tmp.filePath(QStringLiteral("gone.log")));
    }

    void pushButtonOutlivesDescriptor()
    {
        // Declared before the button, as the callback uses it by reference until the last click.
        int calls = 0;
        KyReference<D> d(new D(m_owner.data(), D::PushButton, QStringLiteral("run"), QStringLiteral("Run now"),
                               std::function<void()>([&calls] { ++calls; })));
        QScopedPointer<QWidget> w(d->createAccessorWidget());
        auto* button = qobject_cast<QPushButton*>(w.data());
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("Run now"));
        button->click();
        QCOMPARE(calls, 1);
        // Drops the only reference held here; the button must carry what it needs for the callback
        // itself.
        d.reset();
        button->click();
        QCOMPARE(calls, 2);

        KyReference<D> empty = make(D::PushButton, "run");
        QScopedPointer<QWidget> w2(empty->createAccessorWidget());
        qobject_cast<QPushButton*>(w2.data())->click(); // no callback: nothing happens
    }

    void companions_data()
    {
        QTest::addColumn<QVariant>("enabled");
        QTest::addColumn<QVariant>("visible");
        QTest::newRow("absent") << QVariant() << QVariant();
        QTest::newRow("disabled") << QVariant(false) << QVariant();
        QTest::newRow("hidden") << QVariant() << QVariant(false);
        QTest::newRow("enabled and visible") << QVariant(true) << QVariant(true);
    }
    void companions()
    {
        QFETCH(QVariant, enabled);
        QFETCH(QVariant, visible);
        m_owner->setProperty("x", 1);
        m_owner->setProperty("xList", QStringList{"a", "b"});
        // Setting an invalid QVariant leaves no dynamic property behind, so in the "absent" row
        // there really is no companion.
        m_owner->setProperty("xEnabled", enabled);
        m_owner->setProperty("xVisible", visible);
        // Walks the enumerators by number, so it relies on the types from SpinBox to PushButton
        // being consecutive.
        for (int type = D::SpinBox; type <= D::PushButton; ++type) {
            KyReference<D> d = make(D::Type(type), "x");
            // Placed on a page: a top-level widget counts as hidden until shown.
            QWidget page;
            QWidget* w = d->createAccessorWidget();
            QVERIFY2(w, qPrintable(QString::number(type)));
            w->setParent(&page);
            // A missing companion counts as enabled and visible; only one that exists and holds
            // false disables or hides the editor.
            QCOMPARE(w->isEnabled(), !enabled.isValid() || enabled.toBool());
            // isHidden() is asked instead of isVisible(), because page is never shown and its
            // children are therefore never visible.
            QCOMPARE(w->isHidden(), visible.isValid() && !visible.toBool());
        }
    }

    void unknownTypeBuildsNothing()
    {
        KyReference<D> d = make(D::Type(12), "number");
        QVERIFY(!d->createAccessorWidget());
        // With no widget built, the companions must be skipped too; otherwise the Visible property
        // would be applied to a null pointer.
        m_owner->setProperty("numberVisible", false);
        QVERIFY(!d->createAccessorWidget());
    }

    void editorOutlivingOwnerWritesNothing()
    {
        KyReference<D> d = make(D::SpinBox, "number");
        QScopedPointer<QWidget> w(d->createAccessorWidget());
        m_owner.reset(); // the owner is gone; our reference keeps the descriptor
        qobject_cast<QSpinBox*>(w.data())->setValue(3); // must not touch the dead owner
        QCOMPARE(qobject_cast<QSpinBox*>(w.data())->value(), 3);
    }

    void constructedInWorkerThreadLivesInMainThread()
    {
        D* d = nullptr;
        QScopedPointer<QThread> t(QThread::create([&d] {
            // The validator is created in the worker thread as well, so it starts out belonging to
            // that thread. Qt lets an object be moved only from the thread it belongs to, so the
            // move has to happen inside the constructor.
            d = new D(nullptr, D::LineEdit, QStringLiteral("x"), QStringLiteral("X"), new QIntValidator(0, 9));
        }));
        t->start();
        // d is read only after the thread has ended, so the write in the worker is complete.
        QVERIFY(t->wait(5000));
        KyReference<D> held(d);
        QCOMPARE(d->thread(), qApp->thread());
        QScopedPointer<QWidget> w(d->createAccessorWidget());
        auto* edit = qobject_cast<QLineEdit*>(w.data());
        QVERIFY(edit && edit->validator());
        QCOMPARE(edit->validator()->thread(), qApp->thread());
    }
};

QTEST_MAIN(TestKyPropertyDescriptor)
#include "tst_kypropertydescriptor.moc"
