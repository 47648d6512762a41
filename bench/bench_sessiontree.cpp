// The session tree on a large project: setProject on 5,000 recorded-looking
// sessions (two log data files each) in "All sessions" plus 50 user groups
// of 100 sessions (30,000 items), against a plain QTreeWidget filled with
// the same 30,000 text rows; and updateSession of one session in that tree.
// The project is built once, in memory (no files), before timing.
// Floors (floor_<figure>, ratio_to_floor): the plain fill (BM_PlainTreeFill)
// after each fill; for the update, the same session's rows in the plain tree
// given their texts anew (name, start, length, size formatted).
#include "benchfloor.h"
#include "benchpacketsource.h"
#include "benchqtmain.h"

#include "kyproject.h"
#include "kysession.h"
#include "kysessiongroup.h"
#include "kysessiontreewidget.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QTreeWidget>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

#include <memory>

namespace {

// GroupCount * SessionsPerGroup must not exceed SessionCount, as the groups take sessions by index
// without a check. Now 50 * 100 = 5,000, so each session falls into exactly one group. With two
// file rows each, that gives 5,000 * 3 = 15,000 rows under "All sessions" and 15,000 more under
// the groups; the heading rows come on top.
constexpr int SessionCount = 5000;
constexpr int GroupCount = 50;
constexpr int SessionsPerGroup = 100;

struct BigProject
{
    // Declared first so that it is destroyed last: the folder whose path the project got outlives
    // the project and the sessions.
    QTemporaryDir dir;
    KyReference<KyProject> project;
    BenchPacketSource* source = nullptr;
    QList<KyReference<KySession>> sessions;

    BigProject()
    {
        project = KyReference<KyProject>(new KyProject(QStringLiteral("bench"), dir.path()));
        source = new BenchPacketSource;
        project->addDataSource(source);
        for (int i = 0; i < SessionCount; ++i) {
            QDomDocument document;
            QDomElement element = document.createElement(QStringLiteral("Session"));
            // Sessions, files and groups all draw their ids from the project's one counter, so no
            // two of them are given the same number by hand.
            element.setAttribute(QStringLiteral("object_id"), QString::number(project->nextObjectID()));
            element.setAttribute(QStringLiteral("session_directory"), QStringLiteral("run%1").arg(i));
            element.setAttribute(QStringLiteral("display_name"), QStringLiteral("Run %1").arg(i));
            element.setAttribute(QStringLiteral("start_time"), QStringLiteral("2024-03-01T10:00:00"));
            element.setAttribute(QStringLiteral("end_time_in_us"), QStringLiteral("60000000"));
            KyReference<KySession> session(new KySession(project->getRecordTimer()));
            session->load(project.data(), element);
            for (int f = 0; f < 2; ++f) {
                KyReference<KyLogDataFile> file(
                    new KyLogDataFile(project.data(), session.data(), source, source->getObjectID()));
                file->setObjectID(project->nextObjectID());
                file->setProjectDirectory(project->getRecordDirectory());
                session->addLogFile(file.data());
            }
            project->appendLoadedSession(session);
            sessions << session;
        }
        for (int g = 0; g < GroupCount; ++g) {
            // The groups get the same KySession objects that were appended to the project above,
            // not copies. Group g takes indexes g * 100 to g * 100 + 99, so group 49 ends at
            // 4,999, the last session.
            KyReference<KySessionGroup> group(new KySessionGroup(project.data()));
            group->setObjectID(project->nextObjectID());
            group->setName(QStringLiteral("Group %1").arg(g));
            project->addSessionGroup(group, nullptr);
            for (int s = 0; s < SessionsPerGroup; ++s)
                group->addSession(sessions.at(g * SessionsPerGroup + s).data(), -1);
        }
    }
};

std::unique_ptr<BigProject> g_project;
std::unique_ptr<KySessionTreeWidget> g_tree;

// Builds the project on the first call and returns the same one afterwards. Each benchmark calls
// it ahead of its timed loop, so the cost of building stays out of the figures.
BigProject& bigProject()
{
    if (!g_project)
        g_project.reset(new BigProject);
    return *g_project;
}

// The plain tree: the same 30,000 rows, "All sessions" with every session
// and its two files, 50 groups with 100 sessions and their files; the rows
// of every session kept.
class PlainTree
{
public:
    // Reads the names once, in session order, so that fill() measures the making of rows and not
    // the calls into the sessions. The index in m_names is the session index used everywhere else
    // here.
    explicit PlainTree(BigProject& big)
    {
        for (const auto& s : big.sessions)
            m_names << s->getDisplayNameText();
        m_tree.setColumnCount(4);
        m_tree.resize(800, 600);
    }
    ~PlainTree() { m_tree.clear(); }

    // Seconds of one fill.
    double fill()
    {
        // Emptying the old rows comes before the timer starts and is not counted. It deletes the
        // items, so the pointers kept in m_rows must be replaced along with it.
        m_tree.clear();
        m_rows = QVector<QVector<QTreeWidgetItem*>>(SessionCount);
        QElapsedTimer timer;
        timer.start();
        // The root joins the tree before it has children, and so does each group before its
        // sessions. Every session is therefore inserted into a live tree, one at a time, with its
        // two file rows already attached.
        auto* root = new QTreeWidgetItem(QStringList{QStringLiteral("Sessions")});
        m_tree.addTopLevelItem(root);
        const auto addSession = [&](QTreeWidgetItem* parent, int i) {
            auto* item = new QTreeWidgetItem(QStringList{m_names.at(i), QStringLiteral("date"),
                                                         QStringLiteral("length"), QStringLiteral("size")});
            item->addChild(new QTreeWidgetItem(QStringList{QStringLiteral("file 0"), QStringLiteral("bench")}));
            item->addChild(new QTreeWidgetItem(QStringList{QStringLiteral("file 1"), QStringLiteral("bench")}));
            parent->addChild(item);
            // Each session ends up with two entries: session 150, for example, has its row under
            // "All sessions" and the one under "Group 1".
            m_rows[i] << item;
        };
        auto* all = new QTreeWidgetItem(QStringList{QStringLiteral("All sessions")});
        root->addChild(all);
        for (int i = 0; i < SessionCount; ++i)
            addSession(all, i);
        for (int g = 0; g < GroupCount; ++g) {
            auto* group = new QTreeWidgetItem(QStringList{QStringLiteral("Group %1").arg(g)});
            root->addChild(group);
            for (int s = 0; s < SessionsPerGroup; ++s)
                addSession(group, g * SessionsPerGroup + s);
        }
        root->setExpanded(true);
        return timer.nsecsElapsed() / 1e9;
    }

    // Session i's rows and their files' rows given their texts anew.
    void update(int i, KySession* session)
    {
        // Needs an earlier fill(), since m_rows is empty until then and indexing it would be out
        // of range. One call sets 16 texts: two rows with four columns, each with two files of two
        // columns.
        for (QTreeWidgetItem* item : qAsConst(m_rows[i])) {
            item->setText(0, session->getDisplayNameText());
            item->setText(1, session->getStartDateTime().toString(Qt::ISODate));
            item->setText(2, QString::number(session->getEndTimeInUs() / 1e6, 'f', 3) + QStringLiteral(" s"));
            item->setText(3, QString::number(2) + QStringLiteral(" files"));
            for (int f = 0; f < item->childCount(); ++f) {
                item->child(f)->setText(0, QStringLiteral("file %1").arg(f));
                item->child(f)->setText(1, QStringLiteral("bench"));
            }
        }
    }

private:
    // The items belong to m_tree; m_rows only points at them and is valid until the next clear().
    QStringList m_names;
    QTreeWidget m_tree;
    QVector<QVector<QTreeWidgetItem*>> m_rows;
};

void BM_SessionTreeFill(benchmark::State& state)
{
    BigProject& big = bigProject();
    KySessionTreeWidget tree;
    tree.resize(800, 600);
    PlainTree plain(big);
    int items = 0;
    double total = 0;
    double floorTotal = 0;
    for (auto _ : state) {
        // Detaches the project before the timer starts, so each round times a fill from the empty
        // state and not the removal of the previous rows.
        tree.setProject(nullptr);
        QElapsedTimer timer;
        timer.start();
        tree.setProject(big.project.data());
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        total += seconds;
        items = 0;
        // Counts after the time is taken. The iterator also visits rows inside collapsed parents,
        // and headings are included in the count.
        QTreeWidgetItemIterator it(&tree);
        while (*it) {
            ++items;
            ++it;
        }
        floorTotal += plain.fill();
    }
    tree.setProject(nullptr);
    state.counters["ms_per_fill"] = total * 1000 / double(state.iterations());
    benchReportFloor(state, "ms_per_fill", total * 1000 / double(state.iterations()),
                     floorTotal * 1000 / double(state.iterations()));
    state.counters["items"] = items;
}

// Same 30,000 rows in a plain tree: "All sessions" with every session and
// its two files, 50 groups with 100 sessions and their files.
void BM_PlainTreeFill(benchmark::State& state)
{
    BigProject& big = bigProject();
    PlainTree tree(big);
    double total = 0;
    for (auto _ : state) {
        const double seconds = tree.fill();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.counters["ms_per_fill"] = total * 1000 / double(state.iterations());
}

void BM_SessionTreeUpdate(benchmark::State& state)
{
    BigProject& big = bigProject();
    // The library may call this function several times while it looks for an iteration count;
    // keeping the tree in a global means it is filled just once.
    if (!g_tree) {
        g_tree.reset(new KySessionTreeWidget);
        g_tree->resize(800, 600);
        g_tree->setProject(big.project.data());
    }
    // Index 2,500 is the first session of group 25, so it lies in the middle of both the full list
    // and the groups.
    KySession* session = big.sessions.at(SessionCount / 2).data();
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state)
        g_tree->updateSession(session);
    const double us = timer.nsecsElapsed() / 1e3 / double(state.iterations());
    PlainTree plain(big);
    // Fills m_rows, which update() reads. This happens after the tree's own time has been taken.
    plain.fill();
    const double floorSeconds = benchSecondsPerCall([&] { plain.update(SessionCount / 2, session); });
    state.counters["us_per_update"] = us;
    benchReportFloor(state, "us_per_update", us, 1e6 * floorSeconds);
    state.counters["items_of_session"] = g_tree->itemsFor(session).size();
}

} // namespace

// Manual time, because the loop also does work that must not count, such as emptying and the plain
// fill. Each round has to report its seconds through SetIterationTime.
BENCHMARK(BM_SessionTreeFill)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainTreeFill)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SessionTreeUpdate)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv, [] {
        // The tree goes first, as it still shows the project. A widget must also be gone before
        // the application object, so neither global is left to static destruction.
        g_tree.reset();
        g_project.reset();
    });
}
