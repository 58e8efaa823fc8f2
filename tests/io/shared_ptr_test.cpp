// Shared owners of one object: the last copy deletes it, assignment to itself changes
// nothing, and assignment keeps the other's object alive while releasing its own.
#include "io/shared_ptr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> sDeleted;

struct Tracked {
    explicit Tracked(std::string name)
        : name(std::move(name))
    {
    }
    ~Tracked() { sDeleted.push_back(name); }
    std::string name;
    Util::SharedPtr<Tracked> next;
};

} // namespace

TEST(SharedPtr, TheLastCopyDeletesTheObject)
{
    sDeleted.clear();
    {
        Util::SharedPtr<Tracked> none;
        Util::SharedPtr<Tracked> noneCopy(none);
        EXPECT_EQ(noneCopy.get(), nullptr);
        Util::SharedPtr<Tracked> first(new Tracked("a"));
        {
            Util::SharedPtr<Tracked> copy(first);
            Util::SharedPtr<Tracked> assigned;
            assigned = first;
            EXPECT_EQ(assigned->name, "a");
        }
        EXPECT_TRUE(sDeleted.empty());
        first = first;
        first = Util::SharedPtr<Tracked>(first);
        EXPECT_TRUE(sDeleted.empty());
        EXPECT_EQ((*first).name, "a");
        first = none;
        EXPECT_EQ(sDeleted, std::vector<std::string> { "a" });
        EXPECT_EQ(first.get(), nullptr);
    }
    EXPECT_EQ(sDeleted, std::vector<std::string> { "a" });
}

TEST(SharedPtr, AssigningWhatTheOwnObjectHoldsKeepsItAlive)
{
    sDeleted.clear();
    Util::SharedPtr<Tracked> head(new Tracked("head"));
    head->next = Util::SharedPtr<Tracked>(new Tracked("tail"));
    // head's object holds the only other owner of tail: releasing head's object first
    // would free what head is about to share.
    head = head->next;
    EXPECT_EQ(sDeleted, std::vector<std::string> { "head" });
    ASSERT_NE(head.get(), nullptr);
    EXPECT_EQ(head->name, "tail");
    head = Util::SharedPtr<Tracked>();
    EXPECT_EQ(sDeleted, (std::vector<std::string> { "head", "tail" }));
}
