// The singly linked list: head and tail kept right by every change, removal of the first
// match only, the iterator, and the kill callback in list order.
#include "core/singly_linked_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Element pointers stand for themselves: the letters of "abcd".
char letters[] = "abcd";
void* a = &letters[0];
void* b = &letters[1];
void* c = &letters[2];

std::string contents(CuSList* list)
{
    std::string text;
    for (CuSListNode* node = CuSListGetFirst(list); node != nullptr; node = node->next)
        text += *static_cast<char*>(node->data);
    return text;
}

char tailLetter(CuSList* list)
{
    CuSListNode* tail = CuSListGetLast(list);
    return tail == nullptr ? '-' : *static_cast<char*>(tail->data);
}

} // namespace

TEST(SinglyLinkedList, ChangesKeepHeadAndTail)
{
    enum Op { Append, Prepend, Remove };
    struct Step {
        Op op;
        void* data;
        const char* contents;
        char tail; // '-' for none
    };
    const Step steps[] = {
        { Prepend, b, "b", 'b' }, // into an empty list: head and tail
        { Append, c, "bc", 'c' },
        { Prepend, a, "abc", 'c' },
        { Remove, c, "ab", 'b' }, // the tail's data: the middle node becomes the tail
        { Append, a, "aba", 'a' },
        { Remove, a, "ba", 'a' }, // stored twice: only the first goes
        { Remove, c, "ba", 'a' }, // not there
        { Remove, a, "b", 'b' },
        { Remove, b, "", '-' },
        { Append, c, "c", 'c' },
    };
    CuSList* list = CuSListNew();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(CuSListGetFirst(list), nullptr);
    int i = 0;
    for (const Step& step : steps) {
        (step.op == Append           ? CuSListAppend
                : step.op == Prepend ? CuSListPrepend
                                     : CuSListRemove)(list, step.data);
        EXPECT_EQ(contents(list), step.contents) << "step " << i;
        EXPECT_EQ(tailLetter(list), step.tail) << "step " << i;
        EXPECT_EQ(CuSListGetLast(list) == nullptr, CuSListGetFirst(list) == nullptr) << "step " << i;
        ++i;
    }
    CuSListKill(list, nullptr);
}

TEST(SinglyLinkedList, IteratorAndKill)
{
    CuSList* list = CuSListNew();
    CuSListAppend(list, a);
    CuSListAppend(list, b);
    CuSListIterator* it = CuSListNewIterator(list);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(CuSListHaveNext(it), 1);
    EXPECT_EQ(CuSListGetNext(it), a);
    EXPECT_EQ(CuSListGetNext(it), b);
    EXPECT_EQ(CuSListHaveNext(it), 0);
    EXPECT_EQ(CuSListGetNext(it), nullptr);
    CuSListReset(it);
    EXPECT_EQ(CuSListGetNext(it), a);
    CuSListKillIterator(it);

    // The callback sees each node's data once, in list order, and may free it.
    static std::vector<std::string> killed;
    killed.clear();
    CuSListAppend(list, new std::string("c"));
    CuSListRemove(list, a);
    CuSListRemove(list, b);
    CuSListPrepend(list, new std::string("b"));
    CuSListPrepend(list, new std::string("a"));
    CuSListKill(list, [](void* data) {
        killed.push_back(*static_cast<std::string*>(data));
        delete static_cast<std::string*>(data);
    });
    EXPECT_EQ(killed, (std::vector<std::string> { "a", "b", "c" }));
}

TEST(SinglyLinkedList, NullListAndIterator)
{
    CuSListAppend(nullptr, a);
    CuSListPrepend(nullptr, a);
    CuSListRemove(nullptr, a);
    CuSListKill(nullptr, nullptr);
    EXPECT_EQ(CuSListGetFirst(nullptr), nullptr);
    EXPECT_EQ(CuSListGetLast(nullptr), nullptr);
    EXPECT_EQ(CuSListNewIterator(nullptr), nullptr);
    CuSListReset(nullptr);
    EXPECT_EQ(CuSListHaveNext(nullptr), 0);
    EXPECT_EQ(CuSListGetNext(nullptr), nullptr);
    CuSListKillIterator(nullptr);

    CuSList* empty = CuSListNew();
    CuSListIterator* it = CuSListNewIterator(empty);
    EXPECT_EQ(CuSListHaveNext(it), 0);
    EXPECT_EQ(CuSListGetNext(it), nullptr);
    CuSListKillIterator(it);
    CuSListKill(empty, [](void*) { ADD_FAILURE() << "an empty list has no data"; });
}
