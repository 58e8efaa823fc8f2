// A singly linked list of the caller's pointers, never owned, with a separate iterator.
// Every function takes a NULL list or iterator quietly.
#pragma once

#include "platform/long32.h"

struct CuSListNode {
    CuSListNode* next; // NULL for the last node
    void* data;
};

struct CuSList {
    CuSListNode* head; // both NULL when the list is empty
    CuSListNode* tail;
};

// An iterator must not outlive its list, nor be read on after its node was removed.
struct CuSListIterator {
    CuSList* list;
    CuSListNode* current; // the node whose data comes next; NULL at the end
};

typedef void (*CuSListKillProc)(void* data);

// NULL when the list cannot be allocated.
CuSList* CuSListNew();
// Calls fn (when not NULL) with every node's data, head to tail, then frees the list.
void CuSListKill(CuSList* list, CuSListKillProc fn);
// Nothing is added when the node cannot be allocated.
void CuSListAppend(CuSList* list, void* data);
void CuSListPrepend(CuSList* list, void* data);
// Unlinks the first node holding this pointer; nothing when none does.
void CuSListRemove(CuSList* list, void* data);
CuSListNode* CuSListGetFirst(CuSList* list);
CuSListNode* CuSListGetLast(CuSList* list);

// The iterator stands at the head; NULL when it cannot be allocated.
CuSListIterator* CuSListNewIterator(CuSList* list);
void CuSListReset(CuSListIterator* it);
CuLong CuSListHaveNext(CuSListIterator* it);
// The current node's data, moving on; NULL at the end.
void* CuSListGetNext(CuSListIterator* it);
void CuSListKillIterator(CuSListIterator* it);
