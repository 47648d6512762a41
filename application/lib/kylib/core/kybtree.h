#ifndef KYBTREE_H
#define KYBTREE_H

#include "kylib_global.h"
#include "kyrefcountingobjbase.h"
#include "kyreference.h"

// Ordered set of counted objects, kept in an AVL tree and ordered by a
// comparer that the owner supplies (and deletes; the tree never does).
//
// The tree holds one reference per element: storing a plain pointer calls
// sinkRef() (a floating object is adopted). Search, insertion and removal are
// O(log n) without recursion; each element costs one allocation.
//
// Not thread-safe: owners lock around it. Changing the tree invalidates
// iterators that stand on a removed element.
class KYLIB_EXPORT KyBTree : public KyRefCountingObjBase
{
public:
    class KYLIB_EXPORT Comparer
    {
    public:
        // Negative when a sorts before b, 0 when equal, positive when after.
        virtual int compare(KyRefCountingObjBase* a, KyRefCountingObjBase* b) = 0;
        virtual ~Comparer();
    };

private:
    // Intrusive node; balance is height(right) - height(left).
    struct Node
    {
        Node* left;
        Node* right;
        Node* parent;
        signed char balance;
    };
    using StepFunction = Node* (*)(Node*);
    struct Element; // the element pointer followed by its node

    static Node* successor(Node* n);
    static Node* predecessor(Node* n);
    static Node* takeLeaf(Node*& cursor);

public:
    // Walks the elements in order (or in reverse order) using the parent
    // links. object() is null once the walk ran off an end.
    class KYLIB_EXPORT iterator
    {
    public:
        iterator();
        bool iterNext();
        bool iterPrevious();
        KyReference<KyRefCountingObjBase> object() const;

    private:
        friend class KyBTree;
        iterator(Node* node, bool reverse);
        Node* m_node;
        StepFunction m_next;
        StepFunction m_previous;
    };

    explicit KyBTree(Comparer* comparer);

    // Takes a reference and inserts object. An equal element already stored
    // is released and replaced by object in the same node (count unchanged).
    void insert(KyRefCountingObjBase* object);
    // Like insert, but an equal element already stored is kept and returned
    // (the reference taken on object is released); otherwise returns object.
    // The result is held by the tree.
    KyRefCountingObjBase* _lookupOrInsert(KyRefCountingObjBase* object);
    // The stored element equal to key, or null; held by the tree. key is
    // referenced for the duration of the call, so a floating key made only
    // for the search is deleted before the call returns.
    KyRefCountingObjBase* _lookup(KyRefCountingObjBase* key);
    bool exists(KyRefCountingObjBase* key);
    // Removes and releases the element equal to key, if any (key handled as
    // in _lookup).
    void remove(KyRefCountingObjBase* key);
    void clear();

    int count() const { return m_count; }
    bool isEmpty() const { return m_root == nullptr; }

    // Installs comparer and sorts all elements again; of elements that are
    // equal under the new order, the one moved last stays.
    void setComparer(Comparer* comparer);

    // first(false): first element, stepping forward; first(true): last
    // element, stepping backward.
    iterator first(bool reverse = false) const;
    // last(false): last element, next() steps forward (off the end);
    // last(true): first element, next() steps backward.
    iterator last(bool reverse = false) const;

protected:
    ~KyBTree() override;

private:
    friend class TestKyBTree;

    // The allocation of a node, and the element stored with it.
    static Element* recordOf(Node* node);
    static KyRefCountingObjBase* elementOf(const Node* node);
    // Compares the elements of two nodes with the tree's comparer.
    int compareNodes(const Node* a, const Node* b) const;
    Node* find(KyRefCountingObjBase* key) const;
    // Links n (balance 0, no children) into the tree, or returns the node
    // of an equal element without linking.
    Node* insertNode(Node* n);
    void removeNode(Node* n);
    void rotateLeft(Node* pivot);
    void rotateRight(Node* pivot);
    void replaceChild(Node* parent, Node* oldChild, Node* newChild);

    Node* m_root = nullptr;
    Node* m_first = nullptr;
    Node* m_last = nullptr;
    Comparer* m_comparer;
    int m_count = 0;
};

#endif // KYBTREE_H
