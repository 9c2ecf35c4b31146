/*
 * Keeps two binary search trees, one keyed by short strings and one by number ranges, in nodes
 * taken from XAlloc and given back with XFree. Insert walks down from the root to an empty link
 * and hangs the new node there; nothing rebalances, so keys arriving in sorted order form a chain.
 * Both Delete methods go through Victim and Unlink, and both destructors through FreeAll, so the
 * two node types must keep the same names for their links. The data pointers are stored and handed
 * back, but not freed.
 */
#include "BTree.h"

#include <cstring>

#include "BAlloc.h"
#include "BString.h"

struct XLitNode {
    XLitNode* smaller;
    XLitNode* greater;
    XLitNode* parent;
    char key[kLitKeySize];
    void* data;
};

struct XNumNode {
    XNumNode* smaller;
    XNumNode* greater;
    XNumNode* parent;
    uint32_t lo;
    uint32_t hi;
    void* data;
};

namespace {

// The key as the tree holds it: at most 7 characters.
struct LitKey {
    char text[kLitKeySize];
    explicit LitKey(const char* key)
    {
        // A null key becomes the empty string, and strnlen looks at 7 characters at the most:
        // "abcdefgh" and "abcdefgx" both become "abcdefg" and so are one key.
        size_t n = key ? strnlen(key, kLitKeySize - 1) : 0;
        if (n) std::memcpy(text, key, n);
        text[n] = 0;
    }
};

// Takes node out of the tree, its one child (the smaller when it has one) in its place.
template <class Node>
void Unlink(Node*& root, Node* node)
{
    // Right only for a node with at most one child, since a second one would be lost; Victim picks
    // such a node.
    Node* child = node->smaller ? node->smaller : node->greater;
    if (child) child->parent = node->parent;
    if (!node->parent)
        root = child;
    else if (node->parent->smaller == node)
        node->parent->smaller = child;
    else
        node->parent->greater = child;
}

// The node to unlink for found: its in-order successor when it has both children.
template <class Node>
Node* Victim(Node* found)
{
    if (!found->smaller || !found->greater) return found;
    // The leftmost node on the greater side has no smaller child, so Unlink can take it out.
    Node* n = found->greater;
    while (n->smaller) n = n->smaller;
    return n;
}

// Frees every node without recursion: the trees are not balanced and may be deep.
template <class Node>
void FreeAll(Node* root)
{
    Node* n = root;
    while (n) {
        if (n->smaller) {
            n = n->smaller;
        } else if (n->greater) {
            n = n->greater;
        } else {
            Node* parent = n->parent;
            if (parent) {
                // Clearing the link makes the parent a leaf once its children are gone, so the
                // climb frees it in its turn.
                if (parent->smaller == n)
                    parent->smaller = nullptr;
                else
                    parent->greater = nullptr;
            }
            XFree(n);
            n = parent;
        }
    }
}

} // namespace

CLitTree::~CLitTree()
{
    FreeAll(fRoot);
}

XLitNode* CLitTree::Find(const char* key) const
{
    LitKey k(key);
    XLitNode* n = fRoot;
    while (n) {
        int16_t c = Compare(k.text, n->key);
        if (c == 0) return n;
        n = c < 0 ? n->smaller : n->greater;
    }
    return nullptr;
}

int16_t CLitTree::Insert(const char* key, void* data)
{
    LitKey k(key);
    XLitNode* parent = nullptr;
    // Keeps the last comparison, which tells the side of parent where the new node belongs.
    int16_t side = 0;
    for (XLitNode* n = fRoot; n; n = side < 0 ? n->smaller : n->greater) {
        side = Compare(k.text, n->key);
        if (side == 0) return kTreeDuplicate;
        parent = n;
    }
    XLitNode* node = (XLitNode*)XAlloc(sizeof(XLitNode));
    if (!node) return kTreeNoMemory;
    node->smaller = node->greater = nullptr;
    node->parent = parent;
    std::memcpy(node->key, k.text, sizeof node->key);
    node->data = data;
    if (!parent)
        fRoot = node;
    else if (side < 0)
        parent->smaller = node;
    else
        parent->greater = node;
    return kTreeDone;
}

int16_t CLitTree::Delete(const char* key)
{
    XLitNode* found = Find(key);
    if (!found) return kTreeNotFound;
    XLitNode* victim = Victim(found);
    Unlink(fRoot, victim);
    if (victim != found) {
        // The successor's contents move into found, whose own links stay as they are. The node
        // freed is therefore not the one that held the deleted key.
        std::memcpy(found->key, victim->key, sizeof found->key);
        found->data = victim->data;
    }
    XFree(victim);
    return kTreeDone;
}

int16_t CLitTree::Search(const char* key, void** data)
{
    XLitNode* n = Find(key);
    if (!n) return kTreeNotFound;
    *data = n->data;
    return kTreeDone;
}

CNumTree::~CNumTree()
{
    FreeAll(fRoot);
}

int16_t CNumTree::Insert(uint32_t lo, uint32_t hi, void* data)
{
    XNumNode* parent = nullptr;
    for (XNumNode* n = fRoot; n; n = lo < n->lo ? n->smaller : n->greater) {
        if (lo == n->lo) return kTreeDuplicate;
        parent = n;
    }
    XNumNode* node = (XNumNode*)XAlloc(sizeof(XNumNode));
    if (!node) return kTreeNoMemory;
    node->smaller = node->greater = nullptr;
    node->parent = parent;
    node->lo = lo;
    node->hi = hi;
    node->data = data;
    if (!parent)
        fRoot = node;
    else if (lo < parent->lo)
        parent->smaller = node;
    else
        parent->greater = node;
    return kTreeDone;
}

int16_t CNumTree::Delete(uint32_t lo)
{
    XNumNode* found = fRoot;
    while (found && found->lo != lo) found = lo < found->lo ? found->smaller : found->greater;
    if (!found) return kTreeNotFound;
    XNumNode* victim = Victim(found);
    Unlink(fRoot, victim);
    if (victim != found) {
        found->lo = victim->lo;
        found->hi = victim->hi;
        found->data = victim->data;
    }
    XFree(victim);
    return kTreeDone;
}

int16_t CNumTree::Search(uint32_t v, void** data)
{
    XNumNode* n = fRoot;
    while (n) {
        if (n->lo <= v && v <= n->hi) {
            *data = n->data;
            return kTreeDone;
        }
        // A v that is not below lo lies past hi here, so only a range with a greater lo can hold
        // it. With 10..19 at the root and 30..39 as its greater child, 25 goes right, then left,
        // and is not found.
        n = v < n->lo ? n->smaller : n->greater;
    }
    return kTreeNotFound;
}
