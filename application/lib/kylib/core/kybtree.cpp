#include "kybtree.h"

#include <cstddef>

// One allocation per element: the element pointer (one reference owned by the
// tree) followed by its node.
struct KyBTree::Element
{
    KyRefCountingObjBase* object;
    Node node;
};

namespace {
template <class Node>
inline Node* leftmost(Node* n)
{
    while (n->left)
        n = n->left;
    return n;
}
template <class Node>
inline Node* rightmost(Node* n)
{
    while (n->right)
        n = n->right;
    return n;
}
} // namespace

// ---------------------------------------------------------------------------

KyBTree::Comparer::~Comparer() = default;

KyBTree::Node* KyBTree::successor(Node* n)
{
    if (n->right)
        return leftmost(n->right);
    Node* p = n->parent;
    while (p && n == p->right) {
        n = p;
        p = p->parent;
    }
    return p;
}

KyBTree::Node* KyBTree::predecessor(Node* n)
{
    if (n->left)
        return rightmost(n->left);
    Node* p = n->parent;
    while (p && n == p->left) {
        n = p;
        p = p->parent;
    }
    return p;
}

KyBTree::Element* KyBTree::recordOf(Node* node)
{
    return reinterpret_cast<Element*>(reinterpret_cast<char*>(node) - offsetof(Element, node));
}

KyRefCountingObjBase* KyBTree::elementOf(const Node* node)
{
    return recordOf(const_cast<Node*>(node))->object;
}

// ---------------------------------------------------------------------------
// iterator

KyBTree::iterator::iterator() : m_node(nullptr), m_next(&KyBTree::successor), m_previous(&KyBTree::predecessor) {}

KyBTree::iterator::iterator(Node* node, bool reverse)
    : m_node(node),
      m_next(reverse ? &KyBTree::predecessor : &KyBTree::successor),
      m_previous(reverse ? &KyBTree::successor : &KyBTree::predecessor)
{
}

bool KyBTree::iterator::iterNext()
{
    if (!m_node)
        return false;
    m_node = m_next(m_node);
    return m_node != nullptr;
}

bool KyBTree::iterator::iterPrevious()
{
    if (!m_node)
        return false;
    m_node = m_previous(m_node);
    return m_node != nullptr;
}

KyReference<KyRefCountingObjBase> KyBTree::iterator::object() const
{
    // The element is held by the tree, so this adds one reference.
    return m_node ? KyReference<KyRefCountingObjBase>(KyBTree::elementOf(m_node))
                  : KyReference<KyRefCountingObjBase>();
}

// ---------------------------------------------------------------------------
// tree

KyBTree::KyBTree(Comparer* comparer) : m_comparer(comparer) {}

KyBTree::~KyBTree()
{
    clear();
}

int KyBTree::compareNodes(const Node* a, const Node* b) const
{
    return m_comparer->compare(elementOf(a), elementOf(b));
}

KyBTree::Node* KyBTree::find(KyRefCountingObjBase* key) const
{
    Node* n = m_root;
    while (n) {
        const int c = m_comparer->compare(elementOf(n), key);
        if (c == 0)
            return n;
        n = c > 0 ? n->left : n->right;
    }
    return nullptr;
}

void KyBTree::replaceChild(Node* parent, Node* oldChild, Node* newChild)
{
    if (!parent)
        m_root = newChild;
    else if (parent->left == oldChild)
        parent->left = newChild;
    else
        parent->right = newChild;
}

void KyBTree::rotateLeft(Node* pivot)
{
    Node* r = pivot->right;
    pivot->right = r->left;
    if (r->left)
        r->left->parent = pivot;
    r->parent = pivot->parent;
    replaceChild(pivot->parent, pivot, r);
    r->left = pivot;
    pivot->parent = r;
}

void KyBTree::rotateRight(Node* pivot)
{
    Node* l = pivot->left;
    pivot->left = l->right;
    if (l->right)
        l->right->parent = pivot;
    l->parent = pivot->parent;
    replaceChild(pivot->parent, pivot, l);
    l->right = pivot;
    pivot->parent = l;
}

KyBTree::Node* KyBTree::insertNode(Node* n)
{
    n->left = n->right = nullptr;
    n->balance = 0;
    if (!m_root) {
        n->parent = nullptr;
        m_root = m_first = m_last = n;
        return nullptr;
    }

    // Walk down; top is the deepest node on the path whose balance is not 0
    // (the root when there is none): only the path below it changes height.
    Node* cur = m_root;
    Node* parent = nullptr;
    Node* top = m_root;
    int c = 0;
    while (cur) {
        c = compareNodes(cur, n);
        if (c == 0)
            return cur;
        if (cur->balance != 0)
            top = cur;
        parent = cur;
        cur = c > 0 ? cur->left : cur->right;
    }

    n->parent = parent;
    if (c > 0) {
        parent->left = n;
        if (parent == m_first)
            m_first = n;
    } else {
        parent->right = n;
        if (parent == m_last)
            m_last = n;
    }

    Node* child = n;
    for (Node* p = parent;; p = p->parent) {
        if (p->left == child)
            --p->balance;
        else
            ++p->balance;
        if (p == top)
            break;
        child = p;
    }

    if (top->balance == -2) {
        Node* l = top->left;
        if (l->balance == -1) {
            rotateRight(top);
            top->balance = 0;
            l->balance = 0;
        } else {
            Node* g = l->right;
            const int gb = g->balance;
            rotateLeft(l);
            rotateRight(top);
            top->balance = gb == -1 ? 1 : 0;
            l->balance = gb == 1 ? -1 : 0;
            g->balance = 0;
        }
    } else if (top->balance == 2) {
        Node* r = top->right;
        if (r->balance == 1) {
            rotateLeft(top);
            top->balance = 0;
            r->balance = 0;
        } else {
            Node* g = r->left;
            const int gb = g->balance;
            rotateRight(r);
            rotateLeft(top);
            top->balance = gb == 1 ? -1 : 0;
            r->balance = gb == -1 ? 1 : 0;
            g->balance = 0;
        }
    }
    return nullptr;
}

void KyBTree::removeNode(Node* n)
{
    if (n == m_first)
        m_first = successor(n);
    if (n == m_last)
        m_last = predecessor(n);

    Node* parent = n->parent;
    Node* node;        // where rebalancing starts
    bool leftShorter;  // which side of node lost height

    if (n->left && n->right) {
        Node* s = leftmost(n->right);
        if (s == n->right) {
            node = s;
            leftShorter = false;
        } else {
            Node* sp = s->parent;
            sp->left = s->right;
            if (s->right)
                s->right->parent = sp;
            s->right = n->right;
            s->right->parent = s;
            node = sp;
            leftShorter = true;
        }
        s->left = n->left;
        s->left->parent = s;
        s->balance = n->balance;
        s->parent = parent;
        replaceChild(parent, n, s);
    } else {
        Node* child = n->left ? n->left : n->right;
        if (child)
            child->parent = parent;
        leftShorter = parent && parent->left == n;
        replaceChild(parent, n, child);
        node = parent;
    }

    while (node) {
        node->balance += leftShorter ? 1 : -1;
        Node* p = node->parent;
        const bool hangsLeft = p && p->left == node;

        if (node->balance == 1 || node->balance == -1)
            break; // was 0: the subtree kept its height
        if (node->balance == 2) {
            Node* r = node->right;
            if (r->balance == 0) {
                rotateLeft(node);
                node->balance = 1;
                r->balance = -1;
                break;
            }
            if (r->balance == 1) {
                rotateLeft(node);
                node->balance = 0;
                r->balance = 0;
            } else {
                Node* g = r->left;
                const int gb = g->balance;
                rotateRight(r);
                rotateLeft(node);
                node->balance = gb == 1 ? -1 : 0;
                r->balance = gb == -1 ? 1 : 0;
                g->balance = 0;
            }
        } else if (node->balance == -2) {
            Node* l = node->left;
            if (l->balance == 0) {
                rotateRight(node);
                node->balance = -1;
                l->balance = 1;
                break;
            }
            if (l->balance == -1) {
                rotateRight(node);
                node->balance = 0;
                l->balance = 0;
            } else {
                Node* g = l->right;
                const int gb = g->balance;
                rotateLeft(l);
                rotateRight(node);
                node->balance = gb == -1 ? 1 : 0;
                l->balance = gb == 1 ? -1 : 0;
                g->balance = 0;
            }
        }
        // Balance 0, or a rotation that shortened the subtree: go up.
        node = p;
        leftShorter = hangsLeft;
    }
}

void KyBTree::insert(KyRefCountingObjBase* object)
{
    if (!object)
        return;
    object->sinkRef();
    Element* e = new Element{object, Node()};
    Node* existing = insertNode(&e->node);
    if (existing) {
        Element* x = recordOf(existing);
        KyRefCountingObjBase* old = x->object;
        x->object = object;
        delete e;
        old->unref();
    } else {
        ++m_count;
    }
}

KyRefCountingObjBase* KyBTree::_lookupOrInsert(KyRefCountingObjBase* object)
{
    if (!object)
        return nullptr;
    object->sinkRef();
    Element* e = new Element{object, Node()};
    Node* existing = insertNode(&e->node);
    if (!existing) {
        ++m_count;
        return object;
    }
    delete e;
    KyRefCountingObjBase* kept = recordOf(existing)->object;
    object->unref();
    return kept;
}

KyRefCountingObjBase* KyBTree::_lookup(KyRefCountingObjBase* key)
{
    if (!key)
        return nullptr;
    key->sinkRef();
    Node* n = find(key);
    KyRefCountingObjBase* result = n ? elementOf(n) : nullptr;
    key->unref();
    return result;
}

bool KyBTree::exists(KyRefCountingObjBase* key)
{
    return _lookup(key) != nullptr;
}

void KyBTree::remove(KyRefCountingObjBase* key)
{
    if (!key)
        return;
    key->sinkRef();
    if (Node* n = find(key)) {
        Element* e = recordOf(n);
        KyRefCountingObjBase* object = e->object;
        removeNode(n);
        --m_count;
        delete e;
        // Released after unlinking: the element's destructor finds a
        // consistent tree.
        object->unref();
    }
    key->unref();
}

void KyBTree::clear()
{
    Node* n = m_root;
    m_root = m_first = m_last = nullptr;
    m_count = 0;
    while (n) {
        Element* e = recordOf(takeLeaf(n));
        KyRefCountingObjBase* object = e->object;
        delete e;
        object->unref();
    }
}

// Post-order without a stack: descends from cursor to a leaf, unlinks it from
// its parent and returns it; cursor moves to that parent.
KyBTree::Node* KyBTree::takeLeaf(Node*& cursor)
{
    Node* n = cursor;
    while (n->left || n->right)
        n = n->left ? n->left : n->right;
    Node* p = n->parent;
    if (p) {
        if (p->left == n)
            p->left = nullptr;
        else
            p->right = nullptr;
    }
    cursor = p;
    return n;
}

void KyBTree::setComparer(Comparer* comparer)
{
    m_comparer = comparer;
    Node* n = m_root;
    m_root = m_first = m_last = nullptr;
    m_count = 0;
    // Each node of the old tree is relinked into the new one with its
    // existing reference.
    while (n) {
        Node* leaf = takeLeaf(n);
        if (Node* existing = insertNode(leaf)) {
            // Equal under the new order: the one moved later stays.
            Element* x = recordOf(existing);
            Element* e = recordOf(leaf);
            KyRefCountingObjBase* old = x->object;
            x->object = e->object;
            delete e;
            old->unref();
        } else {
            ++m_count;
        }
    }
}

KyBTree::iterator KyBTree::first(bool reverse) const
{
    return reverse ? iterator(m_last, true) : iterator(m_first, false);
}

KyBTree::iterator KyBTree::last(bool reverse) const
{
    return reverse ? iterator(m_first, true) : iterator(m_last, false);
}
