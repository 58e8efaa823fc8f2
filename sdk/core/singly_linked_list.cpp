// The singly linked list: head and tail pointers, nodes made zeroed with CuCalloc.
#include "core/singly_linked_list.h"

#include "core/memory.h"

namespace {

// Both links are set here, so passing the current head as next yields a node already wired in
// front of it; NULL when CuCalloc fails.
CuSListNode* newNode(void* data, CuSListNode* next)
{
    CuSListNode* node = static_cast<CuSListNode*>(CuCalloc(1, sizeof(CuSListNode)));
    if (node != nullptr) {
        node->data = data;
        node->next = next;
    }
    return node;
}

} // namespace

CuSList* CuSListNew() { return static_cast<CuSList*>(CuCalloc(1, sizeof(CuSList))); }

void CuSListKill(CuSList* list, CuSListKillProc fn)
{
    if (list == nullptr)
        return;
    // next is saved before CuFree so the walk never reads a freed node; the data pointers
    // themselves are released only through fn.
    CuSListNode* node = list->head;
    while (node != nullptr) {
        CuSListNode* next = node->next;
        if (fn != nullptr)
            fn(node->data);
        CuFree(node);
        node = next;
    }
    CuFree(list);
}

void CuSListAppend(CuSList* list, void* data)
{
    if (list == nullptr)
        return;
    CuSListNode* node = newNode(data, nullptr);
    if (node == nullptr)
        return;
    // An empty list has a NULL tail, and the new node must then become head as well, so that head
    // and tail both point at the one node.
    if (list->tail == nullptr)
        list->head = node;
    else
        list->tail->next = node;
    list->tail = node;
}

void CuSListPrepend(CuSList* list, void* data)
{
    if (list == nullptr)
        return;
    CuSListNode* node = newNode(data, list->head);
    if (node == nullptr)
        return;
    list->head = node;
    // Only a list that was empty gets its tail set here; prepending to an empty list leaves head
    // and tail on the same node.
    if (list->tail == nullptr)
        list->tail = node;
}

void CuSListRemove(CuSList* list, void* data)
{
    if (list == nullptr)
        return;
    CuSListNode* previous = nullptr;
    // previous trails node by one so the predecessor of the matched node can be re-linked; it
    // stays NULL while node is the head.
    for (CuSListNode* node = list->head; node != nullptr; previous = node, node = node->next) {
        if (node->data != data)
            continue;
        if (previous == nullptr)
            list->head = node->next;
        else
            previous->next = node->next;
        // Removing the last node moves tail back to previous, which is NULL when it was also the
        // only node, so head and tail become NULL together.
        if (list->tail == node)
            list->tail = previous;
        CuFree(node);
        return;
    }
}

CuSListNode* CuSListGetFirst(CuSList* list) { return list == nullptr ? nullptr : list->head; }

CuSListNode* CuSListGetLast(CuSList* list) { return list == nullptr ? nullptr : list->tail; }

CuSListIterator* CuSListNewIterator(CuSList* list)
{
    if (list == nullptr)
        return nullptr;
    CuSListIterator* it = static_cast<CuSListIterator*>(CuMalloc(sizeof(CuSListIterator)));
    if (it == nullptr)
        return nullptr;
    it->list = list;
    it->current = list->head;
    return it;
}

// Reads it->list, so the list must still be alive; the iterator restarts at the list's current
// head, which a prepend or removal may have changed since creation.
void CuSListReset(CuSListIterator* it)
{
    if (it != nullptr)
        it->current = it->list->head;
}

CuLong CuSListHaveNext(CuSListIterator* it) { return it != nullptr && it->current != nullptr ? 1 : 0; }

// A NULL return also comes from a stored NULL data pointer, so CuSListHaveNext is what tells the
// end apart.
void* CuSListGetNext(CuSListIterator* it)
{
    if (it == nullptr || it->current == nullptr)
        return nullptr;
    void* data = it->current->data;
    it->current = it->current->next;
    return data;
}

// Frees only the iterator, never the list it walked.
void CuSListKillIterator(CuSListIterator* it) { CuFree(it); }
