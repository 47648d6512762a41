/*
 * Builds the search form, keeps its combo boxes in step with lists of references, and turns the
 * chosen rows back into objects for the caller. The constructor fills the lists and boxes first
 * and connects the signals last, so filling does not run the slots. Choosing a session refills the
 * source box through onSessionSelected(). The getters rely on row positions: session and source
 * rows are one ahead of their lists, because row 0 stands for the group or for all sources, while
 * graph and DBC rows match their lists directly. One Search button serves both tabs and follows
 * the text that was edited last or the tab just opened.
 */
#include "kysearchdialog.h"

#include "kydatasource.h"
#include "kydbccomponent.h"
#include "kygraphpresenterinterface.h"
#include "kylogdatafile.h"
#include "kypresenter.h"
#include "kyproject.h"
#include "kysession.h"
#include "kysessiongroup.h"
#include "kysource.h"
#include "kysystemutil.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

namespace {

QComboBox* makeTextBox(const QString& name, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(true);
    // Without a completer, typed text is not completed to an older entry, which would change the
    // search.
    box->setCompleter(nullptr);
    // Pressing Enter does not add the text to the list; the entries come from setHistory().
    box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

// A form row whose label (with its mnemonic) focuses field.
void addLabelledRow(QFormLayout* form, const QString& text, QWidget* field, QLayout* row = nullptr)
{
    auto* label = new QLabel(text, field->parentWidget());
    label->setBuddy(field);
    if (row)
        form->addRow(label, row);
    else
        form->addRow(label, field);
}

} // namespace

KySearchDialog::KySearchDialog(KyProject* project, KySessionGroup* group, KySession* session, QWidget* parent)
    : KyDialog(KySystemUtil::getApplicationTopLevelWindow(parent))
    , m_project(project)
    , m_group(group)
{
    setObjectName(QStringLiteral("searchDialog"));
    setWindowTitle(QStringLiteral("Search"));
    resize(596, 350);
    if (group)
        m_sessions = group->getSessionList();

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabs"));

    auto* freeTab = new QWidget(m_tabs);
    auto* freeForm = new QFormLayout(freeTab);
    m_freeText = makeTextBox(QStringLiteral("freeTextComboBox"), freeTab);
    addLabelledRow(freeForm, QStringLiteral("C&ontaining"), m_freeText);
    m_tabs->addTab(freeTab, QStringLiteral("Freetext"));

    auto* expTab = new QWidget(m_tabs);
    auto* expForm = new QFormLayout(expTab);
    m_expression = makeTextBox(QStringLiteral("expressionComboBox"), expTab);
    addLabelledRow(expForm, QStringLiteral("&JavaScript expression"), m_expression);
    m_dbc = new QComboBox(expTab);
    m_dbc->setObjectName(QStringLiteral("dbcComboBox"));
    if (project)
        m_dbcs = project->getNetworkDBCList();
    // Rows are added in the order of m_dbcs and without an extra first entry, so onPickDBCSignal()
    // can use the row as list index.
    for (const KyReference<KyDBCComponent>& dbc : qAsConst(m_dbcs))
        m_dbc->addItem(dbc->getIcon(), dbc->getObjectText());
    m_pickSignal = new QPushButton(QStringLiteral("&Pick signal"), expTab);
    m_pickSignal->setObjectName(QStringLiteral("pickSignalButton"));
    auto* dbcRow = new QHBoxLayout;
    dbcRow->addWidget(m_dbc, 1);
    dbcRow->addWidget(m_pickSignal);
    addLabelledRow(expForm, QStringLiteral("&DBC"), m_dbc, dbcRow);
    m_stateChange = new QCheckBox(QStringLiteral("Trigger on condition state change"), expTab);
    m_stateChange->setObjectName(QStringLiteral("stateChangeCheckBox"));
    expForm->addRow(m_stateChange);
    m_infoLabel = new QLabel(QString(), expTab);
    expForm->addRow(m_infoLabel);
    m_graph = new QComboBox(expTab);
    m_graph->setObjectName(QStringLiteral("graphComboBox"));
    m_graphLabel = new QLabel(QStringLiteral("Plot in &graph"), expTab);
    m_graphLabel->setBuddy(m_graph);
    expForm->addRow(m_graphLabel, m_graph);
    m_tabs->addTab(expTab, QStringLiteral("Expression"));

    if (project) {
        for (const KyReference<KyPresenter>& p : project->getPresenterList()) {
            // Only presenters that implement the graph interface are offered. They are stored as
            // KyComponent, which supplies icon, text and id; getSelectedGraphInterface() casts
            // back.
            if (qobject_cast<KyGraphPresenterInterface*>(p.data()))
                m_graphPresenters.append(KyReference<KyComponent>(p.data()));
        }
    }
    if (!m_graphPresenters.isEmpty()) {
        // The null entry stands for "None" and keeps list and box aligned: row 1 is
        // m_graphPresenters.at(1), with no offset to subtract. It is added only if there is a
        // graph presenter at all, so an empty box means that there was nothing to choose from.
        m_graphPresenters.prepend(KyReference<KyComponent>());
        m_graph->addItem(QStringLiteral("None"));
        for (int i = 1; i < m_graphPresenters.size(); ++i)
            m_graph->addItem(m_graphPresenters.at(i)->getIcon(), m_graphPresenters.at(i)->getObjectText());
    } else {
        m_graph->hide();
        m_graphLabel->hide();
    }

    m_session = new QComboBox(this);
    m_session->setObjectName(QStringLiteral("sessionComboBox"));
    // Without a group this row is missing, but then m_sessions is empty too, so the offset of one
    // in getSelectedSession() still holds.
    if (group)
        m_session->addItem(group->getIcon(), group->getName());
    for (const KyReference<KySession>& s : qAsConst(m_sessions))
        m_session->addItem(s->getIcon(), s->getObjectText());
    m_source = new QComboBox(this);
    m_source->setObjectName(QStringLiteral("sourceComboBox"));
    auto* below = new QFormLayout;
    addLabelledRow(below, QStringLiteral("S&ession:"), m_session);
    addLabelledRow(below, QStringLiteral("&Source:"), m_source);

    m_close = new QPushButton(QStringLiteral("&Close"), this);
    m_close->setObjectName(QStringLiteral("closeButton"));
    m_search = new QPushButton(QStringLiteral("&Search"), this);
    m_search->setObjectName(QStringLiteral("searchButton"));
    m_search->setDefault(true);
    // Both text boxes start empty; the edit and tab slots enable the button later.
    m_search->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    buttons->addWidget(m_search);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addLayout(below);
    layout->addLayout(buttons);
    m_tabs->setCurrentIndex(0);

    // Row 0, the group, stays selected if session is null or not in the list. A session at list
    // position 1 gets row 2.
    int preselected = 0;
    for (int i = 0; i < m_sessions.size(); ++i) {
        if (session && m_sessions.at(i).data() == session)
            preselected = i + 1;
    }
    m_session->setCurrentIndex(preselected);
    // Called by hand because the signal is connected only below, and because row 0 is already
    // current after the first addItem(), so selecting it would emit nothing. Without this call the
    // source box would stay empty.
    onSessionSelected(preselected);

    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_search, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_freeText, &QComboBox::editTextChanged, this, &KySearchDialog::onEditTextChanged);
    connect(m_expression, &QComboBox::editTextChanged, this, &KySearchDialog::onEditTextChanged);
    connect(m_pickSignal, &QPushButton::clicked, this, &KySearchDialog::onPickDBCSignal);
    connect(m_tabs, &QTabWidget::currentChanged, this, &KySearchDialog::onCurrentTabChanged);
    connect(m_session, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KySearchDialog::onSessionSelected);
}

KySearchDialog::~KySearchDialog() = default;

QComboBox* KySearchDialog::textComboBox(int tab) const
{
    if (tab == 0)
        return m_freeText;
    if (tab == 1)
        return m_expression;
    // Covers -1, which QTabWidget reports when no tab is current; the callers check for null.
    return nullptr;
}

void KySearchDialog::setHistory(int tab, const QStringList& entries)
{
    QComboBox* box = textComboBox(tab);
    if (!box)
        return;
    box->clear();
    box->addItems(entries);
    // Adding items to an empty combo box makes the first one current and copies it into the edit
    // field, so the text has to be cleared after addItems(), not before.
    box->setEditText(QString());
}

int KySearchDialog::getSearchType() const
{
    return m_tabs->currentIndex();
}

QString KySearchDialog::getSearchText() const
{
    QComboBox* box = textComboBox(m_tabs->currentIndex());
    return box ? box->currentText() : QString();
}

bool KySearchDialog::isTriggerOnConditionStateChange() const
{
    return m_stateChange->isChecked();
}

void KySearchDialog::setTriggerOnConditionStateChange(bool on)
{
    m_stateChange->setChecked(on);
}

KySession* KySearchDialog::getSelectedSession() const
{
    // Row 0 gives -1 and so null, row 2 gives m_sessions.at(1). An empty box has row -1, which
    // gives -2 and is null as well. The pointer is borrowed from m_sessions; a caller that needs
    // it beyond the dialog takes its own reference.
    const int i = m_session->currentIndex() - 1;
    return i >= 0 && i < m_sessions.size() ? m_sessions.at(i).data() : nullptr;
}

KySource* KySearchDialog::getSelectedSource() const
{
    // Same offset as for sessions, with "All sources" in row 0. The pointer is borrowed from
    // m_sources, which the next session change refills.
    const int i = m_source->currentIndex() - 1;
    return i >= 0 && i < m_sources.size() ? m_sources.at(i).data() : nullptr;
}

KyGraphPresenterInterface* KySearchDialog::getSelectedGraphInterface() const
{
    const int i = m_graph->currentIndex();
    // The null test catches row 0, "None"; the range tests protect at() if nothing is current.
    if (m_graph->count() == 0 || i < 0 || i >= m_graphPresenters.size() || !m_graphPresenters.at(i))
        return nullptr;
    return qobject_cast<KyGraphPresenterInterface*>(m_graphPresenters.at(i).data());
}

qint64 KySearchDialog::getSelectedPresenterId() const
{
    if (m_graph->count() == 0)
        return 0;
    const int i = m_graph->currentIndex();
    if (i < 0 || i >= m_graphPresenters.size() || !m_graphPresenters.at(i))
        return -1;
    return qint64(m_graphPresenters.at(i)->getObjectID());
}

void KySearchDialog::setSelectedPresenter(KyComponent* presenter)
{
    // Starts at 1 to pass over the null entry. A null presenter, or one that is not listed, leaves
    // the selection as it was.
    for (int i = 1; presenter && i < m_graphPresenters.size(); ++i) {
        if (m_graphPresenters.at(i).data() == presenter)
            m_graph->setCurrentIndex(i);
    }
}

void KySearchDialog::onEditTextChanged(QString text)
{
    // The text is not trimmed, so a single space is enough to enable the search.
    m_search->setEnabled(!text.isEmpty());
}

void KySearchDialog::onCurrentTabChanged(int index)
{
    // The button may still reflect the other tab's text, so it is set again from the box now
    // visible.
    if (QComboBox* box = textComboBox(index))
        m_search->setEnabled(!box->currentText().isEmpty());
}

void KySearchDialog::onPickDBCSignal()
{
    const int i = m_dbc->currentIndex();
    if (i < 0 || i >= m_dbcs.size())
        return;
    // The name is appended at the end of the expression, not at the cursor. setEditText() emits
    // editTextChanged, which enables the Search button; an empty name changes nothing.
    const QString name = m_dbcs.at(i)->pickSignalName(this);
    if (!name.isEmpty())
        m_expression->setEditText(m_expression->currentText() + name);
}

void KySearchDialog::onSessionSelected(int index)
{
    // Box and list are emptied together, since getSelectedSource() matches them by position.
    m_source->clear();
    m_sources.clear();
    m_source->addItem(QIcon(QStringLiteral(":/icons/session/source.png")), QStringLiteral("All sources"));
    // Row 2 means m_sessions.at(1). Row 0 gives -1 and falls through to the project's data
    // sources; without a project only "All sources" remains.
    const int s = index - 1;
    if (s >= 0 && s < m_sessions.size()) {
        for (const KyReference<KyLogDataFile>& file : m_sessions.at(s)->getLogDataFileList()) {
            const KyReference<KyDataSource> source = file->getSource();
            // Files without a source are left out of m_sources, and the box is filled from that
            // list below, so the skipped files cannot shift the rows.
            if (source)
                m_sources.append(KyReference<KySource>(source.data()));
        }
    } else if (m_project) {
        m_sources = m_project->getDataSourceList();
    }
    for (const KyReference<KySource>& source : qAsConst(m_sources))
        m_source->addItem(source->getIcon(), source->getObjectText(), QVariant::fromValue(source->getObjectID()));
}
