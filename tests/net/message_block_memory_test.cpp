// What a received block costs, from a peer on a socket: a claim with few bytes behind it
// costs next to nothing, held blocks of every size cost about their bytes, a large block
// handed over passes its bytes without a copy, in 2 MiB pages where the kernel gives them,
// and stalled connections cost what they sent. Each is measured in a forked child of its
// own.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/memory.h"
#include "net/buffered_socket.h"
#include "net/message.h"
#include "net/message_source.h"
#include "net/socket.h"
#include "support/address_sanitizer.h"
#include "support/forked_child.h"
#include "support/messages.h"
#include "support/page_faults.h"
#include "support/python_peer.h"
#include "support/resident_size.h"
#include "support/socket_pair.h"
#include "support/thread_state.h"

namespace {

const CuLong kMiB = 1 << 20;

// What some work cost the child that did it, in KiB over the start: the address space
// at its peak, the resident size at its peak and while the blocks are held, and what
// freeing them gave back; the minor faults of the receiving; and whether the bytes
// arrived as they were sent.
struct Cost {
    long addressKiB = 0;
    long peakKiB = 0;
    long heldKiB = 0;
    long givenBackKiB = 0;
    long faults = 0;
    bool bytesRight = false;
    bool mallocMaps = false; // malloc mapped large blocks by themselves before the receiving
    std::string failure; // the text of what the receiving threw, if it threw
};

// Taken in the child: the start, and then each figure over it. A child's peak address
// space starts at its size when forked; its peak resident size starts when reset.
class Meter {
public:
    Meter()
        : startAddressKiB(fixture::residentKiB("VmSize"))
        , reset(fixture::resetResidentPeak())
        , startResidentKiB(fixture::residentKiB("VmRSS"))
    {
    }
    long addressKiB() const { return fixture::residentKiB("VmPeak") - startAddressKiB; }
    long peakKiB() const { return fixture::residentKiB("VmHWM") - startResidentKiB; }
    long heldKiB() const { return fixture::residentKiB("VmRSS") - startResidentKiB; }

private:
    long startAddressKiB;
    bool reset;
    long startResidentKiB;
};

// Runs work in a forked child and gives what it measured. malloc there is as this process
// left it, as in any program that has received and freed blocks before.
Cost costInChild(const std::function<Cost()>& work)
{
    fixture::ChildReport report = fixture::runInChild(
        [&] {
            if (!fixture::resetResidentPeak())
                return std::string("no peak reset");
            Cost cost = work();
            std::ostringstream text;
            text << cost.addressKiB << ' ' << cost.peakKiB << ' ' << cost.heldKiB << ' ' << cost.givenBackKiB
                 << ' ' << cost.faults << ' ' << cost.bytesRight << ' ' << cost.mallocMaps << ' '
                 << cost.failure;
            return text.str();
        },
        std::chrono::seconds(120));
    EXPECT_TRUE(report.finished) << "the child did not finish in time";
    Cost cost;
    std::istringstream text(report.text);
    text >> cost.addressKiB >> cost.peakKiB >> cost.heldKiB >> cost.givenBackKiB >> cost.faults
        >> cost.bytesRight >> cost.mallocMaps;
    EXPECT_FALSE(text.fail()) << "the child reported: " << report.text;
    text.get();
    std::getline(text, cost.failure);
    return cost;
}

// Whether malloc here still maps a block of 256 KiB by itself, as it does until the process
// frees a larger block that it had mapped: from then on it takes blocks up to that size from
// its heap, in 4 KiB pages. A mapped block ends at a page boundary, one in the heap never
// does; the probe is kept, for freeing it would change what it tells.
bool mallocMapsLargeBlocks()
{
    void* probe = std::malloc(256 * 1024);
    return probe != nullptr
        && (reinterpret_cast<std::uintptr_t>(probe) + malloc_usable_size(probe)) % 4096 == 0;
}

// The message the peer sends over a socket pair, received in a forked child with the
// minor faults of the receiving counted; measure(message, meter, cost) then takes the
// rest of the figures there.
template <class Peer, class Measure> Cost receivedInChild(Peer peer, Measure measure)
{
    return costInChild([&] {
        Cost cost;
        cost.mallocMaps = mallocMapsLargeBlocks();
        Meter meter;
        auto message = std::make_unique<Util::Message>();
        fixture::overSocketPair(peer, [&](Util::StreamBuffer& in) {
            long faults = fixture::minorFaultsOfThisThread();
            message->Receive(&in);
            cost.faults = fixture::minorFaultsOfThisThread() - faults;
        });
        measure(message, meter, cost);
        return cost;
    });
}

// Where this process freed a large block before (an earlier test of the same run), malloc
// takes a block from its heap in 4 KiB pages: glibc's choice, which no fault count here
// bounds.
const char* const kMallocTakesItFromItsHeap
    = "this process freed a large block before: malloc takes the block from its heap in 4 KiB pages\n";

std::string asHex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : bytes)
        hex += { kDigits[byte >> 4], kDigits[byte & 15] };
    return hex;
}

// Under AddressSanitizer a block costs more than its bytes: its shadow, one byte for every
// eight, is resident too; realloc there copies, and freed blocks wait in a quarantine.
const char* const kNoBoundUnderSanitizer
    = "under AddressSanitizer the memory figures are not bounded, only the bytes are checked\n";

} // namespace

// The peer claims a block, sends 10 bytes of it and closes. The claim costs what the
// 10 bytes do when they are the whole block: the memory follows the bytes, not the claim.
TEST(MessageBlockMemory, AClaimCostsWhatItsBytesDoUntilTheyCome)
{
    auto claimed = [](CuLong claim) {
        fixture::PythonPeer peer(
            { "send", asHex("QMSG2.0 reply 1.0\nbig@" + std::to_string(claim) + "\n0123456789") });
        return costInChild([&] {
            Meter meter;
            Cost cost;
            Util::BufferedSocket in(L"127.0.0.1", peer.port, Util::TypeUTF8, 16384);
            auto message = std::make_unique<Util::Message>();
            cost.failure = fixture::narrow(fixture::thrown([&] { message->Receive(&in); }).text);
            cost.addressKiB = meter.addressKiB();
            cost.peakKiB = meter.peakKiB();
            CuLong length = 0;
            const unsigned char* bytes = message->GetParamAsBlock(L"big", length);
            cost.bytesRight = claim != 10 || (length == 10 && std::memcmp(bytes, "0123456789", 10) == 0);
            return cost;
        });
    };
    Cost whole = claimed(10);
    EXPECT_TRUE(whole.bytesRight);
    for (CuLong claim : { CuLong(1) << 30, CuLong(INT32_MAX) }) {
        SCOPED_TRACE(testing::Message() << "a claim of " << claim << " bytes");
        Cost cost = claimed(claim);
        EXPECT_EQ(cost.failure, "Message read failed at byte 10 of " + std::to_string(claim) + ".");
        std::cout << "address space +" << cost.addressKiB << " KiB, resident +" << cost.peakKiB
                  << " KiB at the peak; for the 10 bytes alone +" << whole.addressKiB << " and +"
                  << whole.peakKiB << " KiB\n";
        EXPECT_LE(cost.addressKiB, whole.addressKiB + 1024);
        EXPECT_LE(cost.peakKiB, whole.peakKiB + 1024);
    }
}

// Eight blocks of each size held in one message cost at most 1.15 times their bytes over
// what eight blocks of one byte do: no 2 MiB page is made resident that the bytes do not
// fill.
TEST(MessageBlockMemory, HeldBlocksOfEverySizeCostAboutTheirBytes)
{
    const int kBlocks = 8;
    auto held = [](CuLong size) {
        const std::string data = fixture::rawBytes(static_cast<std::size_t>(size));
        return receivedInChild(
            [&](Util::StreamBuffer& out) {
                Util::MessageSource source(&out, L"reply", 1, 0);
                for (int i = 0; i < kBlocks; ++i)
                    source.AddBlockParam(std::to_wstring(i).c_str(), data.data(), size);
                source.EndMessage();
            },
            [&](std::unique_ptr<Util::Message>& message, const Meter& meter, Cost& cost) {
                cost.heldKiB = meter.heldKiB();
                cost.bytesRight = true;
                for (int i = 0; i < kBlocks; ++i) {
                    CuLong length = 0;
                    const unsigned char* bytes = message->GetParamAsBlock(std::to_wstring(i).c_str(), length);
                    cost.bytesRight = cost.bytesRight && length == size
                        && std::memcmp(bytes, data.data(), data.size()) == 0;
                }
            });
    };
    Cost floor = held(1);
    EXPECT_TRUE(floor.bytesRight);
    for (CuLong size : { kMiB + 1, 2 * kMiB - 1, 2 * kMiB, 2 * kMiB + 1, 4 * kMiB - 1, 4 * kMiB, 4 * kMiB + 1,
             9 * kMiB + 12345 }) {
        SCOPED_TRACE(testing::Message() << kBlocks << " blocks of " << size << " bytes");
        Cost cost = held(size);
        EXPECT_TRUE(cost.bytesRight);
        long bytesKiB = kBlocks * size / 1024;
        std::cout << "held +" << cost.heldKiB - floor.heldKiB << " KiB over the floor for " << bytesKiB
                  << " KiB of blocks of " << size << " bytes\n";
        if (fixture::kUnderAddressSanitizer)
            std::cout << kNoBoundUnderSanitizer;
        else
            EXPECT_LE(cost.heldKiB - floor.heldKiB, bytesKiB * 115 / 100);
    }
}

// A block of 40 MiB, then small ones, so the table moves the big one as it grows. Taken out
// with GetParamAsBlockPtr, its bytes are the caller's without a copy: the peak is about the
// block, and CuFree gives it back.
TEST(MessageBlockMemory, ALargeBlockIsReceivedAndHandedOverInAboutItsOwnSizeOfMemory)
{
    // Not a multiple of 2 MiB nor of 4 KiB, so the last page is a partial one.
    const CuLong kSize = 40 * kMiB + 12345;
    const long kSizeKiB = kSize / 1024;
    const std::string data = fixture::rawBytes(static_cast<std::size_t>(kSize));
    Cost cost = receivedInChild(
        [&](Util::StreamBuffer& out) {
            Util::MessageSource source(&out, L"reply", 1, 0);
            source.AddBlockParamHeader(L"big", kSize);
            for (CuLong sent = 0; sent < kSize; sent += kMiB)
                source.WriteParamData(data.data() + sent, std::min(kMiB, kSize - sent));
            for (const wchar_t* name : { L"c", L"d", L"e", L"f", L"g" })
                source.AddBlockParam(name, "xyz", 3);
            source.EndMessage();
        },
        [&](std::unique_ptr<Util::Message>& message, const Meter& meter, Cost& cost) {
            CuLong length = 0;
            unsigned char* big = message->GetParamAsBlockPtr(L"big", length);
            cost.peakKiB = meter.peakKiB();
            cost.bytesRight
                = big != nullptr && length == kSize && std::memcmp(big, data.data(), data.size()) == 0;
            // The parameter stays, an empty block; the others are as they came.
            message->GetParamAsBlock(L"big", length);
            cost.bytesRight = cost.bytesRight && length == 0;
            const unsigned char* last = message->GetParamAsBlock(L"g", length);
            cost.bytesRight = cost.bytesRight && length == 3 && std::memcmp(last, "xyz", 3) == 0;
            message.reset();
            cost.heldKiB = meter.heldKiB();
            CuFree(big);
            cost.givenBackKiB = cost.heldKiB - meter.heldKiB();
        });
    EXPECT_TRUE(cost.bytesRight);
    std::cout << "peak +" << cost.peakKiB << " KiB for a block of " << kSizeKiB << " KiB, " << cost.faults
              << " minor faults while receiving, " << cost.givenBackKiB << " KiB given back by CuFree\n";
    if (fixture::kUnderAddressSanitizer) {
        std::cout << kNoBoundUnderSanitizer;
        return;
    }
    EXPECT_GT(cost.givenBackKiB, kSizeKiB * 9 / 10);
    // Where malloc takes the block from its heap, its realloc moves it to a mapping of its own
    // by a copy once it outgrows what the process freed before.
    if (!cost.mallocMaps) {
        std::cout << kMallocTakesItFromItsHeap;
        return;
    }
    EXPECT_LE(cost.peakKiB, kSizeKiB * 11 / 10);
    // In 4 KiB pages the block alone costs a fault for each of its 10 243 pages. In 2 MiB
    // pages it costs fewer than half that even where the kernel does not place its mappings
    // on 2 MiB boundaries: then each move leaves a 2 MiB of 4 KiB pages where the bytes
    // that came before it end.
    if (fixture::kernelGivesHugePagesOnAdvice()) {
        EXPECT_LT(cost.faults, kSize / 4096 / 2);
    }
}

// A block that malloc maps by itself, in a process that freed no block of its size, is
// touched in 2 MiB pages where the kernel gives them. Each row's bytes are made before the
// first child starts: a block freed here would change where malloc puts the next.
TEST(MessageBlockMemory, ABlockMallocMapsByItselfIsTouchedInTwoMiBPages)
{
    if (!fixture::kernelGivesHugePagesOnAdvice())
        GTEST_SKIP() << "the kernel gives no 2 MiB pages on advice here";
    const std::vector<CuLong> sizes = { 4 * kMiB + 1, 9 * kMiB, CuLong(20000000), CuLong(54000000) };
    std::vector<std::string> rows;
    for (CuLong size : sizes)
        rows.push_back(fixture::rawBytes(static_cast<std::size_t>(size)));
    for (const std::string& data : rows) {
        auto size = static_cast<CuLong>(data.size());
        SCOPED_TRACE(testing::Message() << "a block of " << size << " bytes");
        Cost cost = receivedInChild(
            [&](Util::StreamBuffer& out) {
                Util::MessageSource source(&out, L"reply", 1, 0);
                source.AddBlockParam(L"big", data.data(), size);
                source.EndMessage();
            },
            [&](std::unique_ptr<Util::Message>& message, const Meter&, Cost& cost) {
                CuLong length = 0;
                const unsigned char* bytes = message->GetParamAsBlock(L"big", length);
                cost.bytesRight = length == size && std::memcmp(bytes, data.data(), data.size()) == 0;
            });
        EXPECT_TRUE(cost.bytesRight);
        std::cout << cost.faults << " minor faults for " << size << " bytes\n";
        if (fixture::kUnderAddressSanitizer) {
            std::cout << "under AddressSanitizer its allocator maps the block, not malloc\n";
            continue;
        }
        if (!cost.mallocMaps)
            GTEST_SKIP() << kMallocTakesItFromItsHeap;
        // The first 2 MiB come in 4 KiB pages: the block grows from its first piece before
        // malloc maps it, and the mapping's first page holds malloc's header. Of the
        // pages past them, fewer than half are faulted, even where the kernel moves a
        // mapping without regard to 2 MiB: each move then leaves a 2 MiB of 4 KiB pages.
        const CuLong kFirst = 2 * kMiB / 4096;
        EXPECT_LT(cost.faults, kFirst + (size / 4096 - kFirst) / 2);
    }
}

// 50 peers each claim a block of 1 GiB, send 64 KiB and one byte of it and wait, each
// read on a thread of its own. From the moment all 50 threads wait for their first byte
// to the moment they all wait again with nothing left to read, each connection grows by
// at most what arrived, as much again and 256 KiB.
TEST(MessageBlockMemory, StalledConnectionsCostWhatArrivedAndAsMuchAgain)
{
    const int kConnections = 50;
    const std::string head = "QMSG2.0 reply 1.0\nbig@" + std::to_string(CuLong(1) << 30) + "\n";
    const std::string sent = head + fixture::rawBytes(64 * 1024 + 1);
    const long kBoundKiB = static_cast<long>(2 * sent.size() / 1024 + 256);
    Cost cost = costInChild([&] {
        Cost cost;
        std::vector<int> quiet;
        std::vector<int> stalled;
        for (int i = 0; i < kConnections; ++i) {
            int ends[2];
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
                cost.failure = "no socket pair";
                return cost;
            }
            quiet.push_back(ends[0]);
            stalled.push_back(ends[1]);
        }
        std::vector<std::atomic<pid_t>> readers(kConnections);
        std::vector<std::string> failures(kConnections);
        std::vector<std::thread> threads;
        for (int i = 0; i < kConnections; ++i)
            threads.emplace_back([&, i] {
                readers[i] = fixture::currentThreadId();
                Util::Socket socket(quiet[i], Util::TypeUTF8);
                Util::StreamBuffer in(socket, 16384);
                Util::Message message;
                failures[i] = fixture::narrow(fixture::thrown([&] { message.Receive(&in); }).text);
            });
        // Each reader sleeps, on its socket once all that was sent is read.
        auto allWait = [&] {
            bool all = true;
            for (int i = 0; i < kConnections; ++i) {
                auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                int unread = 1;
                while ((readers[i] == 0 || ioctl(quiet[i], FIONREAD, &unread) != 0 || unread != 0
                           || fixture::threadState(readers[i]) != 'S')
                    && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                all = all && unread == 0;
            }
            return all;
        };
        bool waited = allWait();
        long startKiB = fixture::residentKiB("VmRSS");
        for (int end : stalled)
            waited = waited && write(end, sent.data(), sent.size()) == static_cast<ssize_t>(sent.size());
        waited = allWait() && waited;
        cost.heldKiB = fixture::residentKiB("VmRSS") - startKiB;
        for (int end : stalled)
            close(end);
        for (std::thread& thread : threads)
            thread.join();
        std::string expected
            = "Message read failed at byte 65537 of " + std::to_string(CuLong(1) << 30) + ".";
        cost.bytesRight = waited;
        for (const std::string& failure : failures)
            cost.bytesRight = cost.bytesRight && failure == expected;
        return cost;
    });
    EXPECT_TRUE(cost.bytesRight) << "not every reader read all that was sent, or failed as expected";
    std::cout << "resident +" << cost.heldKiB / kConnections << " KiB a connection, for "
              << sent.size() / 1024 << " KiB that arrived\n";
    EXPECT_LE(cost.heldKiB, kConnections * kBoundKiB);
}
