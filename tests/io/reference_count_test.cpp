// Shared ownership: copies share one resource, the last holder frees it, and
// assignment is safe when the object is assigned to itself or was the last holder.
#include "io/reference_count.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/mem_stream.h"

namespace {

std::vector<std::string> sFreed;

// Owns a named resource the way every stream does.
class Holder : public Util::ReferenceCount {
public:
    explicit Holder(std::string name)
        : name(std::move(name))
    {
    }
    Holder(const Holder&) = default;
    Holder& operator=(const Holder& other)
    {
        std::string previous = name;
        bool wasLast = isLastHolder();
        Util::ReferenceCount::operator=(other);
        name = other.name;
        if (wasLast && previous != name)
            sFreed.push_back(previous);
        return *this;
    }
    ~Holder() override
    {
        if (isLastHolder())
            sFreed.push_back(name);
    }
    CuLong shares() const { return *count; }

    std::string name;
};

} // namespace

TEST(ReferenceCount, TheLastCopyFreesTheResource)
{
    sFreed.clear();
    auto* first = new Holder("r");
    Holder copy(*first);
    EXPECT_EQ(copy.shares(), 2);
    delete first;
    EXPECT_TRUE(sFreed.empty());
    EXPECT_EQ(copy.shares(), 1);
    {
        Holder third = copy;
        EXPECT_EQ(third.shares(), 2);
    }
    EXPECT_TRUE(sFreed.empty());
}

TEST(ReferenceCount, AssignmentTakesTheNewShareBeforeReleasingTheOld)
{
    sFreed.clear();
    Holder a("a");
    Holder aCopy(a);
    Holder b("b");

    b = b; // itself
    EXPECT_EQ(b.shares(), 1);
    b = Holder(b); // a copy of itself, and the temporary goes at once
    EXPECT_EQ(b.shares(), 1);
    EXPECT_TRUE(sFreed.empty());

    // b was the last holder of its resource: it goes, and a gains a share.
    b = a;
    EXPECT_EQ(sFreed, std::vector<std::string> { "b" });
    EXPECT_EQ(a.shares(), 3);
    EXPECT_EQ(b.name, "a");

    aCopy = b; // already sharing: nothing changes
    EXPECT_EQ(a.shares(), 3);
}

TEST(ReferenceCount, StreamCopiesShareTheirBlock)
{
    auto* first = new Util::MemStream(Util::MemStream::ModeReadWrite, Util::TypeAscii);
    first->BlockWrite("abcdef", 6);
    Util::MemStream copy(*first);
    delete first;
    // The block outlives the object that made it, and the position is shared too.
    EXPECT_EQ(copy.Tell(), 6);
    EXPECT_EQ(copy.Seek(0, 0), 0);
    char bytes[6];
    EXPECT_EQ(copy.BlockRead(bytes, 6), 6);
    EXPECT_EQ(std::string(bytes, 6), "abcdef");

    Util::MemStream other(Util::MemStream::ModeRead, Util::TypeAscii);
    other = copy; // other's own record goes with its last holder
    other = other;
    EXPECT_EQ(other.Size(), 6);
    EXPECT_EQ(other.type, Util::TypeAscii);
}
