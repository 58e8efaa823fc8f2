// The machine name and interface addresses against what python3 reads from the system:
// buffers of every size around the name's, and the list of addresses with its end.
#include "net/host_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <sstream>
#include <string>

#include "support/python_reference.h"

TEST(HostInfo, TheNameIsCopiedOnlyIntoABufferThatHoldsItAndItsTerminator)
{
    const std::string name = fixture::runPython("import socket\nprint(socket.gethostname(), end='')");
    ASSERT_FALSE(name.empty());
    const CuULong length = static_cast<CuULong>(name.size());
    struct Row {
        CuULong size;
        CuLong result;
        std::string text;
    };
    const Row kRows[] = {
        { length + 1, static_cast<CuLong>(length), name },
        { length + 40, static_cast<CuLong>(length), name },
        { length, -1, "" },
        { 1, -1, "" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(testing::Message() << "a buffer of " << row.size << " bytes");
        // Guard bytes after the buffer show any write past its end.
        std::string buffer(row.size + 8, '#');
        EXPECT_EQ(CuHostInfoGetName(buffer.data(), row.size), row.result);
        EXPECT_STREQ(buffer.c_str(), row.text.c_str());
        EXPECT_EQ(buffer.substr(row.size), "########");
    }
    char untouched = '#';
    EXPECT_EQ(CuHostInfoGetName(&untouched, 0), -1);
    EXPECT_EQ(untouched, '#');
    EXPECT_EQ(CuHostInfoGetName(nullptr, 64), -1);
}

// Python's standard library has no getifaddrs: it asks each interface for its address
// (SIOCGIFADDR), which gives one address per interface that has one.
TEST(HostInfo, TheAddressesAreThoseOfTheInterfacesInDottedFormUpToTheFirstMissingOne)
{
    const std::string script
        = "import fcntl, socket, struct\n"
          "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
          "for _, name in socket.if_nameindex():\n"
          "    try:\n"
          "        packed = fcntl.ioctl(s.fileno(), 0x8915, struct.pack('256s', name.encode()))\n"
          "    except OSError:\n"
          "        continue\n"
          "    print(socket.inet_ntoa(packed[20:24]))\n";
    std::istringstream reference(fixture::runPython(script));
    std::vector<std::wstring> expected;
    for (std::string line; std::getline(reference, line);)
        expected.emplace_back(line.begin(), line.end());
    ASSERT_FALSE(expected.empty()) << "no interface has an IPv4 address";

    std::vector<std::wstring> addresses = CuHostInfoGetIPAddresses();
    for (const std::wstring& address : expected)
        EXPECT_NE(std::find(addresses.begin(), addresses.end(), address), addresses.end())
            << std::string(address.begin(), address.end());
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        std::string dotted(addresses[i].begin(), addresses[i].end());
        SCOPED_TRACE(dotted);
        EXPECT_EQ(CuHostInfoGetIPAddress(static_cast<CuLong>(i)), inet_addr(dotted.c_str()));
    }
    EXPECT_EQ(CuHostInfoGetIPAddress(static_cast<CuLong>(addresses.size())), 0u);
    EXPECT_EQ(CuHostInfoGetIPAddress(-1), 0u);
}
