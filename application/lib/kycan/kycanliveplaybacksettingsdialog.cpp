#include "kycanliveplaybacksettingsdialog.h"

#include "kycanfdsource.h"
#include "kycanfdsourceprivate.h"
#include "kycansource.h"
#include "kycansourceprivate.h"
#include "kydialogrunner.h"
#include "kyfiledialog.h"
#include "kyglobalsettings.h"
#include "kysystemutil.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMutexLocker>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QTreeWidget>

#include <limits>

namespace {

enum Mode { NoFilters = 0, AcceptAllButBlockList = 1, BlockAllButAcceptList = 2 };

QString maskText(quint32 mask)
{
    return QString::number(mask, 16).toUpper();
}

} // namespace

bool KyCANLivePlaybackSettingsForm::parseIdentifier(const QString& text, quint32& id)
{
    QString rest = text;
    bool extended = false;
    if (rest.endsWith(QLatin1Char('x')) || rest.endsWith(QLatin1Char('X'))) {
        rest.chop(1);
        extended = true;
    }
    bool ok = false;
    qlonglong value = 0;
    if (rest.startsWith(QLatin1String("0x")))
        value = rest.mid(2).trimmed().toLongLong(&ok, 16);
    else if (rest.endsWith(QLatin1Char('h')) || rest.endsWith(QLatin1Char('H')))
        value = rest.left(rest.size() - 1).trimmed().toLongLong(&ok, 16);
    else
        value = rest.trimmed().toLongLong(&ok, 10);
    if (!ok || value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return false;
    id = quint32(qint32(value)) | (extended ? 0x80000000u : 0u);
    return true;
}

bool KyCANLivePlaybackSettingsForm::parseMask(const QString& text, quint32& mask)
{
    bool ok = false;
    const uint value = text.trimmed().toUInt(&ok, 16);
    if (ok)
        mask = value;
    return ok;
}

KyCANLivePlaybackSettingsForm::KyCANLivePlaybackSettingsForm(const Model& model, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CANLivePlaybackSettingsDialog"));
    resize(647, 440);
    setWindowTitle(QStringLiteral("Live playback settings"));

    auto* top = new QGridLayout(this);
    top->setObjectName(QStringLiteral("gridLayout_3"));
    m_noFilters = new QRadioButton(QStringLiteral("&No filters enabled"), this);
    m_noFilters->setObjectName(QStringLiteral("no_filters_radio_button"));
    m_ignoreTxErrors = new QCheckBox(QStringLiteral("&Ignore TX errors"), this);
    m_ignoreTxErrors->setObjectName(QStringLiteral("ignore_tx_errors_checkbox"));
    m_acceptAll = new QRadioButton(QStringLiteral("A&ccept all (except block filter)"), this);
    m_acceptAll->setObjectName(QStringLiteral("accept_all_radio_button"));
    m_blockAll = new QRadioButton(QStringLiteral("&Block all (except accept filter)"), this);
    m_blockAll->setObjectName(QStringLiteral("block_all_radio_button"));
    top->addWidget(m_noFilters, 0, 0);
    top->addWidget(m_ignoreTxErrors, 0, 1);
    top->addWidget(m_acceptAll, 1, 0);
    top->addWidget(m_blockAll, 2, 0);

    struct GroupNames
    {
        const char* layout;
        const char* list;
        const char* add;
        const char* addText;
        const char* del;
        const char* delText;
        const char* csv;
    };
    const GroupNames names[2] = {
        {"gridLayout_2", "accept_can_id_list", "add_accept_filter_button", "&Add", "delete_accept_filter_button",
         "&Delete", "from_csv_accept_filter_button"},
        {"gridLayout", "block_can_id_list", "add_block_filter_button", "A&dd", "delete_block_filter_button",
         "Dele&te", "from_csv_block_filter_button"},
    };
    for (int g = 0; g < 2; ++g) {
        auto* grid = new QGridLayout();
        grid->setObjectName(QLatin1String(names[g].layout));
        auto* tree = new QTreeWidget(this);
        tree->setObjectName(QLatin1String(names[g].list));
        tree->setColumnCount(2);
        tree->setHeaderLabels({QStringLiteral("ID"), QStringLiteral("Mask")});
        tree->setRootIsDecorated(false);
        tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
        tree->header()->setSectionResizeMode(1, QHeaderView::Stretch);
        m_lists[g] = tree;
        m_addButtons[g] = new QPushButton(QLatin1String(names[g].addText), this);
        m_addButtons[g]->setObjectName(QLatin1String(names[g].add));
        m_deleteButtons[g] = new QPushButton(QLatin1String(names[g].delText), this);
        m_deleteButtons[g]->setObjectName(QLatin1String(names[g].del));
        m_csvButtons[g] = new QPushButton(QStringLiteral("From CSV"), this);
        m_csvButtons[g]->setObjectName(QLatin1String(names[g].csv));
        grid->addWidget(tree, 0, 0, 1, 4);
        grid->addWidget(m_addButtons[g], 1, 0);
        grid->addWidget(m_deleteButtons[g], 1, 1);
        grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 2);
        grid->addWidget(m_csvButtons[g], 1, 3);
        top->addLayout(grid, 3, g);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, Qt::Horizontal, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    top->addWidget(buttons, 4, 0, 1, 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    setTabOrder(m_noFilters, m_acceptAll);
    setTabOrder(m_acceptAll, m_blockAll);
    setTabOrder(m_blockAll, m_ignoreTxErrors);
    QWidget* previous = m_ignoreTxErrors;
    for (int g = 0; g < 2; ++g) {
        for (QWidget* w : {static_cast<QWidget*>(m_lists[g]), static_cast<QWidget*>(m_addButtons[g]),
                           static_cast<QWidget*>(m_deleteButtons[g]), static_cast<QWidget*>(m_csvButtons[g])}) {
            setTabOrder(previous, w);
            previous = w;
        }
    }

    fillList(Accept);
    fillList(Block);

    for (int g = 0; g < 2; ++g) {
        const Group group = Group(g);
        connect(m_addButtons[g], &QPushButton::clicked, this, [this, group] { addRow(group); });
        connect(m_deleteButtons[g], &QPushButton::clicked, this, [this, group] { deleteRow(group); });
        connect(m_csvButtons[g], &QPushButton::clicked, this, [this, group] { importCSV(group); });
        connect(m_lists[g], &QTreeWidget::itemChanged, this, [this, group](QTreeWidgetItem* item) {
            if (!m_filling)
                updateEntry(group, item, list(group)->indexOfTopLevelItem(item), false);
        });
    }
    connect(m_noFilters, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            setMode(NoFilters);
    });
    connect(m_acceptAll, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            setMode(AcceptAllButBlockList);
    });
    connect(m_blockAll, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            setMode(BlockAllButAcceptList);
    });
    connect(m_ignoreTxErrors, &QCheckBox::toggled, this, [this](bool on) {
        QMutexLocker lock(m_model.mutex);
        *m_model.ignoreTxErrors = on;
    });

    setGroupEnabled(Accept, false);
    setGroupEnabled(Block, false);
    int mode;
    bool ignore;
    {
        QMutexLocker lock(m_model.mutex);
        mode = *m_model.filterMode;
        ignore = *m_model.ignoreTxErrors;
    }
    QRadioButton* checked = mode == AcceptAllButBlockList   ? m_acceptAll
                            : mode == BlockAllButAcceptList ? m_blockAll
                                                            : m_noFilters;
    checked->setChecked(true);
    // A radio button starts unchecked, so the toggle above ran setMode; an
    // out-of-range mode became 0 that way.
    m_ignoreTxErrors->setChecked(ignore);
}

QTreeWidget* KyCANLivePlaybackSettingsForm::list(Group group) const
{
    return m_lists[group];
}

QList<KyCANFilterEntry>* KyCANLivePlaybackSettingsForm::entries(Group group) const
{
    return group == Accept ? m_model.acceptList : m_model.blockList;
}

void KyCANLivePlaybackSettingsForm::setGroupEnabled(Group group, bool enabled)
{
    m_lists[group]->setEnabled(enabled);
    m_addButtons[group]->setEnabled(enabled);
    m_deleteButtons[group]->setEnabled(enabled);
    m_csvButtons[group]->setEnabled(enabled);
}

void KyCANLivePlaybackSettingsForm::setMode(int mode)
{
    setGroupEnabled(Accept, mode == BlockAllButAcceptList);
    setGroupEnabled(Block, mode == AcceptAllButBlockList);
    QMutexLocker lock(m_model.mutex);
    *m_model.filterMode = mode;
}

QTreeWidgetItem* KyCANLivePlaybackSettingsForm::makeRow(const QString& id, const QString& mask)
{
    auto* row = new QTreeWidgetItem(QStringList{id, mask});
    row->setFlags(row->flags() | Qt::ItemIsEditable);
    return row;
}

void KyCANLivePlaybackSettingsForm::fillList(Group group)
{
    m_filling = true;
    QMutexLocker lock(m_model.mutex);
    for (const KyCANFilterEntry& e : qAsConst(*entries(group)))
        list(group)->addTopLevelItem(makeRow(e.idStr, maskText(e.mask)));
    m_filling = false;
}

void KyCANLivePlaybackSettingsForm::log(const QString& text)
{
    if (m_model.source)
        m_model.source->logMessage(text);
}

void KyCANLivePlaybackSettingsForm::updateEntry(Group group, QTreeWidgetItem* row, int index, bool insert)
{
    if (!row || index < 0)
        return;
    KyCANFilterEntry entry;
    entry.idStr = row->text(0).trimmed();
    if (!parseIdentifier(entry.idStr, entry.id)) {
        log(QStringLiteral("ERROR: failed to parse ID: ") + entry.idStr);
        entry.id = 0;
    }
    if (!parseMask(row->text(1), entry.mask)) {
        log(QStringLiteral("ERROR: failed to parse filter mask: ") + row->text(1).trimmed());
        entry.mask = 0xFFFFFFFFu;
    }
    QMutexLocker lock(m_model.mutex);
    QList<KyCANFilterEntry>* model = entries(group);
    if (index >= model->size())
        model->append(entry);
    else if (insert)
        model->insert(index, entry);
    else
        (*model)[index] = entry;
}

void KyCANLivePlaybackSettingsForm::addRow(Group group)
{
    QTreeWidget* tree = list(group);
    QTreeWidgetItem* current = tree->currentItem();
    const int index = current ? tree->indexOfTopLevelItem(current) + 1 : tree->topLevelItemCount();
    QTreeWidgetItem* row = makeRow(QStringLiteral("0"), QStringLiteral("FFFFFFFF"));
    m_filling = true;
    tree->insertTopLevelItem(index, row);
    tree->setCurrentItem(row);
    m_filling = false;
    updateEntry(group, row, index, true);
}

void KyCANLivePlaybackSettingsForm::deleteRow(Group group)
{
    QTreeWidget* tree = list(group);
    QTreeWidgetItem* current = tree->currentItem();
    if (!current)
        return;
    const int index = tree->indexOfTopLevelItem(current);
    delete tree->takeTopLevelItem(index);
    QMutexLocker lock(m_model.mutex);
    if (index >= 0 && index < entries(group)->size())
        entries(group)->removeAt(index);
}

void KyCANLivePlaybackSettingsForm::importCSV(Group group)
{
    const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance();
    const QString fileName =
        KyFileDialog::getOpenFileName(KySystemUtil::getApplicationTopLevelWindow(), QStringLiteral("Select CSV file"),
                                      settings ? settings->getString(QStringLiteral("CSVImportDirectory")) : QString(),
                                      QStringLiteral("CSV (*.csv)"));
    if (fileName.isEmpty())
        return;
    if (settings)
        settings->setString(QStringLiteral("CSVImportDirectory"), QFileInfo(fileName).absolutePath(), true);

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        log(QStringLiteral("Failed to open file %1 - %2").arg(fileName, file.errorString()));
        return;
    }
    const QString header = QString::fromUtf8(file.readLine());
    if (file.atEnd()) {
        log(QStringLiteral("ERROR: CSV file has no data"));
        return;
    }
    QString separator = QStringLiteral(";");
    if (header.split(separator).size() < 2) {
        separator = QStringLiteral(",");
        if (header.split(separator).size() < 2) {
            log(QStringLiteral("ERROR: could not detect the field separator of the CSV file"));
            return;
        }
    }
    bool empty;
    {
        QMutexLocker lock(m_model.mutex);
        empty = entries(group)->isEmpty();
    }
    if (!empty) {
        QMessageBox question(QMessageBox::Question, QStringLiteral("CSV import"),
                             QStringLiteral("Do you want to clear the filter list before importing CSV data?"),
                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        const int answer = KyDialogRunner::exec(&question);
        if (answer != QMessageBox::Yes && answer != QMessageBox::No)
            return;
        if (answer == QMessageBox::Yes) {
            list(group)->clear();
            QMutexLocker lock(m_model.mutex);
            entries(group)->clear();
        }
    }

    int lineNumber = 1;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine());
        ++lineNumber;
        const QStringList fields = line.split(separator);
        if (fields.size() < 2) {
            log(QStringLiteral("ERROR: CSV file is expected to have 2 columns data at line: ") +
                QString::number(lineNumber));
            continue;
        }
        quint32 id = 0;
        quint32 mask = 0;
        if (!parseIdentifier(fields.at(0), id)) {
            log(QStringLiteral("ERROR: invalid CAN ID: ") + fields.at(0) + QStringLiteral(" at line: ") +
                QString::number(lineNumber));
            continue;
        }
        if (!parseMask(fields.at(1), mask)) {
            log(QStringLiteral("ERROR: invalid filter mask: ") + fields.at(1) + QStringLiteral(" at line: ") +
                QString::number(lineNumber));
            continue;
        }
        KyCANFilterEntry entry;
        entry.idStr = fields.at(0).trimmed();
        entry.id = id;
        entry.mask = mask;
        m_filling = true;
        list(group)->addTopLevelItem(makeRow(entry.idStr, fields.at(1).trimmed().toUpper()));
        m_filling = false;
        QMutexLocker lock(m_model.mutex);
        entries(group)->append(entry);
    }
}

KyCANLivePlaybackSettingsDialog::KyCANLivePlaybackSettingsDialog(KyCANSource* source, QWidget* parent)
    : KyCANLivePlaybackSettingsForm(Model{source, &source->getPrivate()->filterMutex,
                                          &source->getPrivate()->filterMode, &source->getPrivate()->ignoreTxErrors,
                                          &source->getPrivate()->acceptList, &source->getPrivate()->blockList},
                                    parent)
{
}

KyCANFDLivePlaybackSettingsDialog::KyCANFDLivePlaybackSettingsDialog(KyCANFDSource* source, QWidget* parent)
    : KyCANLivePlaybackSettingsForm(Model{source, &source->getPrivate()->filterMutex,
                                          &source->getPrivate()->filterMode, &source->getPrivate()->ignoreTxErrors,
                                          &source->getPrivate()->acceptList, &source->getPrivate()->blockList},
                                    parent)
{
}
