// Property pages: forms built from a component's property descriptors, the
// companion "Enabled" and "Visible" properties, editability, the stack of
// pages, and an edit in the main window that reaches the project file.

#include "kycomponent.h"
#include "kycomponentpropertypagewidget.h"
#include "kycomponentpropertywidget.h"
#include "kywindowtestfixture.h"

#include <QtTest/QtTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>

#include <memory>

// A component with one property of each kind the page lays out apart.
class PageComponent : public KyComponent
{
    Q_OBJECT
    Q_PROPERTY(bool flag READ flag WRITE setFlag)
    Q_PROPERTY(int level READ level WRITE setLevel)
    Q_PROPERTY(int count READ count WRITE setCount)
    Q_PROPERTY(bool countEnabled READ countEnabled)
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(bool textVisible READ textVisible)
public:
    PageComponent()
    {
        using P = KyPropertyDescriptor;
        addProperty(new P(this, P::CheckBoxRow, QStringLiteral("flag"), QStringLiteral("Flag")));
        addProperty(new P(this, P::Slider, QStringLiteral("level"), QStringLiteral("Level"), 0, 10, 1));
        addProperty(new P(this, P::SpinBox, QStringLiteral("count"), QStringLiteral("Count"), 0, 100, 1));
        addProperty(new P(this, P::LineEdit, QStringLiteral("text"), QStringLiteral("Text")));
        addProperty(new P(this, P::PushButton, QStringLiteral("go"), QStringLiteral("Go"), std::function<void()>()));
    }
    const QString getObjectText() override { return QStringLiteral("page component"); }
    QIcon getIcon() override { return QIcon(); }

    bool flag() const { return m_flag; }
    void setFlag(bool on) { m_flag = on; }
    int level() const { return m_level; }
    void setLevel(int level) { m_level = level; }
    int count() const { return m_count; }
    void setCount(int count)
    {
        m_count = count;
        emit propertyChanged(QStringLiteral("count"));
    }
    bool countEnabled() const { return m_countEnabled; }
    void setCountEnabled(bool on)
    {
        m_countEnabled = on;
        emit propertyChanged(QStringLiteral("count"));
    }
    QString text() const { return m_text; }
    void setText(const QString& text) { m_text = text; }
    bool textVisible() const { return m_textVisible; }
    void setTextVisible(bool on)
    {
        m_textVisible = on;
        emit propertyChanged(QStringLiteral("text"));
    }

protected:
    ~PageComponent() override = default;

private:
    bool m_flag = false;
    int m_level = 3;
    int m_count = 2;
    bool m_countEnabled = true;
    QString m_text = QStringLiteral("hello");
    bool m_textVisible = false;
};

class TestPropertyPages : public QObject
{
    Q_OBJECT

private:
    static QFormLayout* form(KyComponentPropertyPageWidget* page)
    {
        return qobject_cast<QFormLayout*>(page->widget()->layout());
    }

private slots:
    // One row per descriptor in the component's order: the check box row
    // with its label in front spanning the form, the push button under
    // "->", the others under their label; a row whose "Visible" is false
    // hidden until the property says otherwise.
    void pageLayout()
    {
        KyReference<PageComponent> c(new PageComponent);
        KyComponentPropertyPageWidget page(c.data());
        page.show();
        QFormLayout* f = form(&page);
        QCOMPARE(f->rowCount(), c->getPropertyCount());

        QWidget* flag = page.editor(QStringLiteral("flag"));
        QVERIFY(qobject_cast<QCheckBox*>(flag));
        QCOMPARE(flag->property("layoutIndex").toInt(), 1);
        QVERIFY(!f->labelForField(flag->parentWidget()));
        QLabel* inRow = flag->parentWidget()->findChild<QLabel*>();
        QVERIFY(inRow);
        QCOMPARE(inRow->text(), QStringLiteral("Flag"));

        QWidget* go = page.editor(QStringLiteral("go"));
        QVERIFY(qobject_cast<QPushButton*>(go));
        auto* goLabel = qobject_cast<QLabel*>(f->labelForField(go->parentWidget()));
        QCOMPARE(goLabel->text(), QStringLiteral("->"));
        auto* countLabel = qobject_cast<QLabel*>(f->labelForField(page.editor(QStringLiteral("count"))->parentWidget()));
        QCOMPARE(countLabel->text(), QStringLiteral("Count"));

        QVERIFY(!page.isRowShown(QStringLiteral("text")));
        QWidget* textLabel = f->labelForField(page.editor(QStringLiteral("text"))->parentWidget());
        QVERIFY(textLabel->isHidden());
        c->setTextVisible(true);
        QVERIFY(page.isRowShown(QStringLiteral("text")));
        QVERIFY(!textLabel->isHidden());
    }

    // Edits write through; the component's notifications reach the editors
    // with their "Enabled" state; a full refresh re-reads every value.
    void editsAndNotifications()
    {
        KyReference<PageComponent> c(new PageComponent);
        KyComponentPropertyPageWidget page(c.data());
        auto* count = qobject_cast<QSpinBox*>(page.editor(QStringLiteral("count")));
        QCOMPARE(count->value(), 2);
        count->setValue(5);
        QCOMPARE(c->count(), 5);
        c->setCount(7);
        QCOMPARE(count->value(), 7);
        c->setCountEnabled(false);
        QVERIFY(!count->isEnabled());

        auto* text = qobject_cast<QLineEdit*>(page.editor(QStringLiteral("text")));
        text->setText(QStringLiteral("typed"));
        QCOMPARE(c->text(), QStringLiteral("typed"));
        c->setText(QStringLiteral("quiet"));
        c->setFlag(true);
        page.onPropertyChanged(QStringLiteral("no such property")); // ignored
        page.refreshAllProperties();
        QCOMPARE(text->text(), QStringLiteral("quiet"));
        QVERIFY(qobject_cast<QCheckBox*>(page.editor(QStringLiteral("flag")))->isChecked());
    }

    // The stack: one page per component, reused; editability applies to
    // every editor but sliders, to pages made later too, and wins over an
    // editor's own "Enabled" until that property changes again; a later
    // page refreshes on every earlier component's full refresh.
    void stackOfPages()
    {
        KyReference<PageComponent> a(new PageComponent);
        KyReference<PageComponent> b(new PageComponent);
        KyComponentPropertyWidget stack;
        stack.showComponent(a.data());
        KyComponentPropertyPageWidget* pageA = stack.page(a.data());
        stack.showComponent(b.data());
        stack.showComponent(a.data());
        QCOMPARE(stack.pageCount(), 2);
        QCOMPARE(stack.page(a.data()), pageA);
        QCOMPARE(stack.currentWidget(), pageA);

        a->setCountEnabled(false);
        stack.setPropertiesEditable(false);
        for (KyComponentPropertyPageWidget* page : {pageA, stack.page(b.data())}) {
            QVERIFY(!page->editor(QStringLiteral("count"))->isEnabled());
            QVERIFY(!page->editor(QStringLiteral("text"))->isEnabled());
            QVERIFY(page->editor(QStringLiteral("level"))->isEnabled()); // sliders keep theirs
        }
        KyReference<PageComponent> c(new PageComponent);
        stack.showComponent(c.data());
        QVERIFY(!stack.page(c.data())->editor(QStringLiteral("flag"))->isEnabled());
        stack.setPropertiesEditable(true);
        QVERIFY(pageA->editor(QStringLiteral("count"))->isEnabled());

        // c's page was made after a's: a's full refresh reaches it.
        c->setText(QStringLiteral("silent change"));
        emit a->refreshAllProperties();
        QCOMPARE(qobject_cast<QLineEdit*>(stack.page(c.data())->editor(QStringLiteral("text")))->text(),
                 QStringLiteral("silent change"));

        QPointer<KyComponentPropertyPageWidget> gone = pageA;
        stack.removeComponent(a.data());
        QVERIFY(!stack.page(a.data()));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!gone);
        stack.clearPages();
        QCOMPARE(stack.pageCount(), 0);
        QCOMPARE(stack.count(), 0);
    }

    // In the window: selecting a source shows its page; the page is locked
    // while the project is active; an edit reaches the source and, saved,
    // the project file, so the project opens again with it.
    void editReachesTheProjectFile()
    {
        KyWindowTestFixture fixture;
        const QString projectDir = fixture.makeProject(QStringLiteral("p"));
        KyDockedGui* window = fixture.window.get();
        window->openProject(projectDir);
        KyProject* project = window->getProject().data();
        QVERIFY(project);
        KyDataSource* source = qobject_cast<KyDataSource*>(project->getDataSourceList().first().data());

        window->onObjectSelected(source);
        KyComponentPropertyPageWidget* page = window->getPropertyPages()->page(source);
        QVERIFY(page);
        QCOMPARE(window->getPropertyPages()->currentWidget(), page);
        auto* disabled = qobject_cast<QCheckBox*>(page->editor(QStringLiteral("disabled")));
        QVERIFY(disabled);

        window->activateProject();
        QVERIFY(QTest::qWaitFor([&]() { return project->getCurrentState() == KyProject::Armed; }, 3000));
        QVERIFY(!disabled->isEnabled());
        window->onStop();
        QVERIFY(QTest::qWaitFor([&]() { return project->getCurrentState() == KyProject::Idle; }, 3000));
        QVERIFY(disabled->isEnabled());

        disabled->setChecked(true);
        QVERIFY(source->isDisabled());
        window->onSaveProject();
        window->closeProject();
        QCoreApplication::processEvents();
        window->openProject(projectDir);
        QVERIFY(window->getProject());
        QVERIFY(window->getProject()->getDataSourceList().first()->property("disabled").toBool());
        window->closeProject();
    }
};

QTEST_MAIN(TestPropertyPages)
#include "tst_propertypages.moc"
