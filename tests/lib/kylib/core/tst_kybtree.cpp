#include <QtTest/QtTest>

#include "kybtree.h"
#include "kyreference.h"

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace {
int g_alive = 0;

class Key : public KyRefCountingObjBase
{
public:
    explicit Key(int v, int t = 0) : value(v), tag(t) { ++g_alive; }
    const int value;
    const int tag; // tells apart elements that compare equal

protected:
    ~Key() override { --g_alive; }
};

int valueOf(const KyReference<KyRefCountingObjBase>& r)
{
    return static_cast<Key*>(r.data())->value;
}

class ByValue : public KyBTree::Comparer
{
public:
    int compare(KyRefCountingObjBase* a, KyRefCountingObjBase* b) override
    {
        const int x = static_cast<Key*>(a)->value, y = static_cast<Key*>(b)->value;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
};

// Orders by value / divisor, so elements within one bucket compare equal.
class ByBucket : public KyBTree::Comparer
{
public:
    explicit ByBucket(int d) : divisor(d) {}
    int compare(KyRefCountingObjBase* a, KyRefCountingObjBase* b) override
    {
        const int x = static_cast<Key*>(a)->value / divisor, y = static_cast<Key*>(b)->value / divisor;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    int divisor;
};

class Descending : public KyBTree::Comparer
{
public:
    int compare(KyRefCountingObjBase* a, KyRefCountingObjBase* b) override { return -ByValue().compare(a, b); }
};

QList<int> walk(KyBTree* tree, bool reverse)
{
    QList<int> values;
    KyBTree::iterator it = tree->first(reverse);
    for (KyReference<KyRefCountingObjBase> o = it.object(); o; it.iterNext(), o = it.object())
        values.append(valueOf(o));
    return values;
}
} // namespace

class TestKyBTree : public QObject
{
    Q_OBJECT

    using Node = KyBTree::Node;

    // Checks links, balance factors, heights, order and the cached ends;
    // returns the height of the subtree.
    static int checkSubtree(KyBTree* tree, Node* n, Node* parent, int* nodes, bool* ok)
    {
        if (!n)
            return 0;
        ++*nodes;
        if (n->parent != parent)
            *ok = false;
        if (n->left && tree->m_comparer->compare(KyBTree::elementOf(n->left), KyBTree::elementOf(n)) >= 0)
            *ok = false;
        if (n->right && tree->m_comparer->compare(KyBTree::elementOf(n->right), KyBTree::elementOf(n)) <= 0)
            *ok = false;
        const int hl = checkSubtree(tree, n->left, n, nodes, ok);
        const int hr = checkSubtree(tree, n->right, n, nodes, ok);
        if (n->balance != hr - hl || n->balance < -1 || n->balance > 1)
            *ok = false;
        return 1 + std::max(hl, hr);
    }
    static bool structureIsSound(KyBTree* tree)
    {
        bool ok = true;
        int nodes = 0;
        checkSubtree(tree, tree->m_root, nullptr, &nodes, &ok);
        ok = ok && nodes == tree->count();
        if (tree->m_root) {
            Node* l = tree->m_root;
            while (l->left)
                l = l->left;
            Node* r = tree->m_root;
            while (r->right)
                r = r->right;
            ok = ok && tree->m_first == l && tree->m_last == r;
        } else {
            ok = ok && !tree->m_first && !tree->m_last && tree->count() == 0;
        }
        return ok;
    }
    static int rootValue(KyBTree* tree) { return static_cast<Key*>(KyBTree::elementOf(tree->m_root))->value; }

private slots:
    void init() { g_alive = 0; }
    void cleanup() { QCOMPARE(g_alive, 0); }

    // Random insert/remove/lookup sequences against std::set, checking the
    // AVL invariants and both walk directions along the way.
    void matchesStdSet_data()
    {
        QTest::addColumn<unsigned>("seed");
        QTest::addColumn<int>("range");
        QTest::newRow("dense") << 1u << 64;
        QTest::newRow("sparse") << 2u << 5000;
        QTest::newRow("ascending bias") << 3u << 1000;
    }
    void matchesStdSet()
    {
        QFETCH(unsigned, seed);
        QFETCH(int, range);
        ByValue byValue;
        KyReference<KyBTree> tree(new KyBTree(&byValue));
        std::set<int> model;
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> pick(0, range - 1);
        const bool ascending = QByteArray(QTest::currentDataTag()) == "ascending bias";

        for (int step = 0; step < 6000; ++step) {
            const int op = static_cast<int>(rng() % 10);
            const int v = ascending && op < 5 ? (step / 2) % range : pick(rng);
            if (op < 5) {
                tree->insert(new Key(v));
                model.insert(v);
            } else if (op < 8) {
                tree->remove(new Key(v));
                model.erase(v);
            } else {
                KyRefCountingObjBase* found = tree->_lookup(new Key(v));
                QCOMPARE(found != nullptr, model.count(v) == 1);
                if (found)
                    QCOMPARE(static_cast<Key*>(found)->value, v);
                QCOMPARE(tree->exists(new Key(v)), model.count(v) == 1);
            }
            QCOMPARE(tree->count(), static_cast<int>(model.size()));
            QCOMPARE(g_alive, tree->count()); // keys made for searches are gone
            if (step % 97 == 0 || step == 5999) {
                QVERIFY(structureIsSound(tree.data()));
                const QList<int> expected(model.begin(), model.end());
                QCOMPARE(walk(tree.data(), false), expected);
                QList<int> reversed = expected;
                std::reverse(reversed.begin(), reversed.end());
                QCOMPARE(walk(tree.data(), true), reversed);
            }
        }
        // Drain in random order down to empty.
        std::vector<int> rest(model.begin(), model.end());
        std::shuffle(rest.begin(), rest.end(), rng);
        for (int v : rest) {
            tree->remove(new Key(v));
            QVERIFY(structureIsSound(tree.data()));
        }
        QVERIFY(tree->isEmpty());
        QVERIFY(tree->first(false).object().isNull());
    }

    void rotationsOnInsert_data()
    {
        QTest::addColumn<QList<int>>("order");
        QTest::newRow("single left") << QList<int>{1, 2, 3};
        QTest::newRow("single right") << QList<int>{3, 2, 1};
        QTest::newRow("right-left") << QList<int>{1, 3, 2};
        QTest::newRow("left-right") << QList<int>{3, 1, 2};
    }
    void rotationsOnInsert()
    {
        QFETCH(QList<int>, order);
        ByValue byValue;
        KyReference<KyBTree> tree(new KyBTree(&byValue));
        for (int v : order)
            tree->insert(new Key(v));
        QCOMPARE(rootValue(tree.data()), 2);
        QCOMPARE(int(tree->m_root->balance), 0);
        QCOMPARE(int(tree->m_root->left->balance), 0);
        QCOMPARE(int(tree->m_root->right->balance), 0);
        QVERIFY(structureIsSound(tree.data()));
    }

    void equalElementReplacesOrIsKept()
    {
        ByValue byValue;
        KyReference<KyBTree> tree(new KyBTree(&byValue));
        KyReference<Key> a(new Key(5, 1));
        tree->insert(a.data());
        QCOMPARE(a->refCount(), 2);
        Node* node = tree->m_root;

        // insert: the new element takes the old one's node, the old one is released.
        KyReference<Key> b(new Key(5, 2));
        tree->insert(b.data());
        QCOMPARE(tree->count(), 1);
        QCOMPARE(tree->m_root, node);
        QCOMPARE(static_cast<Key*>(tree->_lookup(new Key(5)))->tag, 2);
        QCOMPARE(a->refCount(), 1);
        QCOMPARE(b->refCount(), 2);

        // Inserting the stored element itself keeps it alive.
        tree->insert(b.data());
        QCOMPARE(b->refCount(), 2);

        // _lookupOrInsert: the stored element stays; a floating new one dies.
        QCOMPARE(tree->_lookupOrInsert(new Key(5, 3)), static_cast<KyRefCountingObjBase*>(b.data()));
        QCOMPARE(g_alive, 2);
        QCOMPARE(b->refCount(), 2);
        Key* c = new Key(6, 4);
        QCOMPARE(tree->_lookupOrInsert(c), static_cast<KyRefCountingObjBase*>(c));
        QCOMPARE(tree->count(), 2);
        QCOMPARE(c->refCount(), 1);
        QVERIFY(!c->isFloating());
    }

    void removalKeepsEndsAndKey()
    {
        ByValue byValue;
        KyReference<KyBTree> tree(new KyBTree(&byValue));
        tree->insert(new Key(1));
        tree->remove(new Key(1));
        QVERIFY(!tree->m_root && !tree->m_first && !tree->m_last);
        QCOMPARE(tree->count(), 0);
        QVERIFY(tree->isEmpty());

        for (int v : {4, 2, 6, 1, 3, 5, 7})
            tree->insert(new Key(v));
        tree->remove(new Key(1));
        QCOMPARE(valueOf(tree->first(false).object()), 2);
        tree->remove(new Key(7));
        QCOMPARE(valueOf(tree->first(true).object()), 6);
        tree->remove(new Key(42)); // absent: nothing happens
        QCOMPARE(tree->count(), 5);

        // Removing by the stored element itself, which only the tree holds.
        KyRefCountingObjBase* four = tree->_lookup(new Key(4));
        tree->remove(four);
        QCOMPARE(tree->count(), 4);
        QCOMPARE(g_alive, 4);
        QCOMPARE(walk(tree.data(), false), (QList<int>{2, 3, 5, 6}));
        QVERIFY(structureIsSound(tree.data()));

        tree->clear();
        QVERIFY(tree->isEmpty());
        QCOMPARE(g_alive, 0);
        tree->insert(new Key(9));
        QCOMPARE(walk(tree.data(), false), QList<int>{9});
    }

    void iteratorsAtBothEnds()
    {
        ByValue byValue;
        KyReference<KyBTree> tree(new KyBTree(&byValue));
        KyBTree::iterator none;
        QVERIFY(!none.iterNext());
        QVERIFY(none.object().isNull());
        for (int v : {3, 1, 2})
            tree->insert(new Key(v));

        KyBTree::iterator it = tree->last(false);
        QCOMPARE(valueOf(it.object()), 3);
        QVERIFY(it.iterPrevious());
        QCOMPARE(valueOf(it.object()), 2);
        QVERIFY(it.iterNext());
        QVERIFY(!it.iterNext());
        QVERIFY(it.object().isNull());

        it = tree->last(true);
        QCOMPARE(valueOf(it.object()), 1);
        QVERIFY(!it.iterNext()); // steps backward, off the start
        it = tree->first(true);
        QCOMPARE(valueOf(it.object()), 3);
        QVERIFY(!it.iterPrevious()); // previous steps forward: off the end
        QVERIFY(it.object().isNull());
    }

    void setComparerReorders()
    {
        ByValue byValue;
        Descending descending;
        ByBucket byTen(10);
        KyReference<KyBTree> tree(new KyBTree(&byValue));
        for (int v : {15, 3, 27, 11, 8, 22, 30})
            tree->insert(new Key(v));

        tree->setComparer(&descending);
        QCOMPARE(walk(tree.data(), false), (QList<int>{30, 27, 22, 15, 11, 8, 3}));
        QVERIFY(structureIsSound(tree.data()));

        // 3 and 8 share bucket 0, 15 and 11 bucket 1, 27 and 22 bucket 2.
        tree->setComparer(&byTen);
        QCOMPARE(tree->count(), 4);
        QCOMPARE(g_alive, 4);
        QVERIFY(structureIsSound(tree.data()));
        QList<int> buckets;
        for (int v : walk(tree.data(), false))
            buckets.append(v / 10);
        QCOMPARE(buckets, (QList<int>{0, 1, 2, 3}));
    }
};

QTEST_GUILESS_MAIN(TestKyBTree)
#include "tst_kybtree.moc"
