/*
 * Checks the SMC layer from both ends: the packing of keys and the decoding of raw bytes on their
 * own, then whole reads through a client that answers from hwmon readings. A read takes two calls,
 * one for the key's size and type and one for its bytes, and SMCGetTemperature turns the bytes
 * into degrees. Clients come from clientWith with fixed bytes, from temperatureClient with one
 * made-up chip, or from SMCOpen on a directory tree. The message stream is shared by the process,
 * so the tests that redirect it put it back.
 */
#include "smc.h"

#include "HwmonTestTree.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace corvane;
using hwmontest::CapturedStream;
using hwmontest::TempTree;

namespace {

std::uint32_t key(const char *k)
{
    return SMCPackKey(k);
}

// A client answering exactly the bytes given, whatever the readings would say.
HwmonSmcClient clientWith(const char *k, const char *type, std::vector<std::uint8_t> bytes)
{
    // No chips and an empty key map, so the value set next is the only one the client knows.
    HwmonSmcClient client({}, HwmonKeyMap{});
    client.setValue(key(k), {key(type), std::move(bytes)});
    return client;
}

TEST(SmcKeys, PackingAndTypeNames)
{
    const struct {
        const char *key;
        std::uint32_t packed;
    } cases[] = {
        {"TC0F", 0x54433046u},
        {"FNum", 0x464E756Du},
        {"sp78", 0x73703738u},
        {"F0Ac", 0x46304163u},
        {"TC0DX", 0x54433044u}, // always four characters
        {"FN", 0x464E0000u},    // a short key ends at its terminator
        {"T\xC3\xA9x", 0x54C3A978u}, // bytes above 0x7F stay in their own place
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SMCPackKey(c.key), c.packed) << c.key;
        char bytes[4];
        const std::uint32_t bigEndian = c.packed;
        // Takes the packed number apart from the top byte down: for 0x54433046 the shifts 24, 16,
        // 8 and 0 give T, C, 0 and F. packSmcKey has to put the four bytes together again, without
        // a terminator.
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<char>((bigEndian >> (24 - 8 * i)) & 0xFF);
        EXPECT_EQ(packSmcKey(bytes), c.packed);
    }
    // Four characters and the terminator.
    char name[5];
    SMCTypeName(name, 0x73703738u);
    EXPECT_STREQ(name, "sp78");
    // The blank belongs to the type name and is not trimmed.
    SMCTypeName(name, key("ui8 "));
    EXPECT_STREQ(name, "ui8 ");
    SMCTypeName(name, 0);
    EXPECT_STREQ(name, "");
}

TEST(SmcDecoders, UnsignedIntegers)
{
    const struct {
        std::vector<unsigned char> bytes;
        int size;
        int base;
        std::uint32_t expected;
    } cases[] = {
        {{0x01, 0x02}, 2, 10, 2},   // other bases: the last byte only
        {{0x01, 0x02}, 2, 16, 258}, // base 16: big-endian
        {{0x05}, 1, 10, 5},
        {{0xFF}, 1, 10, 255},
        {{0x01, 0x80}, 2, 16, 384}, // a high byte is not sign-extended into its neighbour
        {{0x12, 0x34, 0x56, 0x78}, 4, 16, 0x12345678u},
        {{0x01, 0x02}, 0, 16, 0},
        {{0x01, 0x02}, -1, 10, 0},
    };
    for (const auto &c : cases) {
        // Zeroed first, so bytes a case does not supply read as 0.
        SMCBytes_t data = {};
        std::memcpy(data, c.bytes.data(), c.bytes.size());
        // In base 16 the bytes 0x01 0x80 give 1 * 256 + 128 = 384; in base 10 only the last byte
        // counts. A size of 0 or less gives 0.
        EXPECT_EQ(_strtoul(data, c.size, c.base), c.expected) << c.size << " bytes, base " << c.base;
    }
    // A size beyond the 32 data bytes reads only those: the last four count in base 16.
    SMCBytes_t data = {};
    // The last two of the 32 data bytes, so the expected 258 = 1 * 256 + 2 only comes out if the
    // reading ends exactly there.
    data[30] = 0x01;
    data[31] = 0x02;
    EXPECT_EQ(_strtoul(data, 32, 16), 258u);
    EXPECT_EQ(_strtoul(data, 1000, 16), 258u);
    EXPECT_EQ(_strtoul(data, 1000, 10), 2u);
}

TEST(SmcDecoders, FixedPoint)
{
    const struct {
        std::vector<unsigned char> bytes;
        int size;
        int e;
        float expected;
    } cases[] = {
        {{0x1F, 0x40}, 2, 2, 2000.0f},
        {{0x40}, 1, 2, 16.0f},
        {{0x00, 0x03}, 2, 2, 0.0f}, // the fraction bits are dropped
        {{0x04, 0xB3}, 2, 2, 300.0f}, // 300.75 rpm: fraction dropped
        {{0x8C, 0xA0}, 2, 2, 9000.0f}, // above 8191 rpm the high byte stays unsigned
        {{0xFF, 0xFF}, 2, 2, 16383.0f},
        {{0x01, 0x00}, 2, 0, 256.0f},
        {{0x1F, 0x40}, 0, 2, 0.0f},
        {{0x1F, 0x40}, -3, 2, 0.0f},
    };
    for (const auto &c : cases) {
        SMCBytes_t data = {};
        std::memcpy(data, c.bytes.data(), c.bytes.size());
        // e is the number of fraction bits: 0x1F40 is 8000, and 8000 / 4 = 2000. 0x04B3 is 1203,
        // which makes 300.75 and is cut to 300.
        EXPECT_FLOAT_EQ(_strtof(data, c.size, c.e), c.expected) << c.size << " bytes, e " << c.e;
    }
    SMCBytes_t data = {};
    // All 32 bytes are 0, so anything else would have come from outside them.
    EXPECT_FLOAT_EQ(_strtof(data, 1000, 2), 0.0f);
}

TEST(SmcDecoders, TemperaturesFromBytes)
{
    const struct {
        const char *type;
        std::vector<std::uint8_t> bytes;
        double expected;
    } cases[] = {
        {"sp78", {0x2D, 0x80}, 45.5}, // the second byte counts unsigned
        {"sp78", {0x2D, 0x40}, 45.25},
        {"sp78", {0xFF, 0x00}, -1.0},
        {"sp78", {0xFF, 0xB3}, -0.3125}, // the shift keeps the sign and rounds down
        {"sp78", {0x7F, 0xFF}, 127.984375},
        {"sp78", {0x80, 0x00}, -128.0},
        {"sp78", {0x2D}, 45.0},          // one byte: the second reads 0
        {"fpe2", {0x2D, 0x80}, 0.0},     // another type is no temperature
        {"sp7", {0x2D, 0x80}, 0.0},
        {"sp78", {}, 0.0},               // data size 0
    };
    for (const auto &c : cases) {
        HwmonSmcClient client = clientWith("TC0D", c.type, c.bytes);
        // The two bytes form a signed number that loses its two lowest bits and is divided by 64.
        // 0xFFB3 is -77, shifted right by two gives -20, and -20 / 64 = -0.3125.
        EXPECT_DOUBLE_EQ(SMCGetTemperature("TC0D", &client), c.expected) << c.type << " " << c.bytes.size();
    }
}

// One chip with what the cases need, mapped to TC0D by label.
HwmonSmcClient temperatureClient(long long millidegrees)
{
    HwmonChip chip;
    chip.name = "coretemp";
    chip.temperatures.push_back({1, "Package id 0", millidegrees});
    HwmonKeyMap keys;
    // Ties the key to a chip name and a label; both match the chip above, so a read of TC0D finds
    // this reading.
    keys.temperatures.push_back({{"TC0D"}, "coretemp", "", "Package id 0", 0, 0});
    return HwmonSmcClient({chip}, keys);
}

TEST(SmcDecoders, HwmonReadingsComeBackAsSp78)
{
    const struct {
        long long millidegrees;
        double degrees;
    } cases[] = {
        {52000, 52.0},
        {38850, 38.84375}, // 1/64 degree steps
        {45250, 45.25},
        {-5000, -5.0},
        {-250, -0.25},
        {200000, 127.984375}, // saturated to what sp78 holds
        {-300000, -128.0},
    };
    for (const auto &c : cases) {
        HwmonSmcClient client = temperatureClient(c.millidegrees);
        // The reading is encoded and decoded again, which costs precision: 38.85 * 64 = 2486.4,
        // and 2486 / 64 = 38.84375.
        EXPECT_DOUBLE_EQ(SMCGetTemperature("TC0D", &client), c.degrees) << c.millidegrees;
    }
    // 45.5 * 256 = 11648, which is 0x2D80.
    EXPECT_EQ(HwmonSmcClient::encodeSp78(45.5), (std::vector<std::uint8_t>{0x2D, 0x80}));
    EXPECT_EQ(HwmonSmcClient::encodeFpe2(2000), (std::vector<std::uint8_t>{0x1F, 0x40}));
    // fpe2 has no sign, so a negative speed becomes 0 and one too large becomes 0xFFFF.
    EXPECT_EQ(HwmonSmcClient::encodeFpe2(-10), (std::vector<std::uint8_t>{0x00, 0x00}));
    EXPECT_EQ(HwmonSmcClient::encodeFpe2(100000), (std::vector<std::uint8_t>{0xFF, 0xFF}));
}

TEST(SmcRecord, ExchangeOfBothCommands)
{
    HwmonSmcClient client = temperatureClient(45500);
    SMCKeyRecord in;
    SMCKeyRecord out;
    std::memset(&in, 0, sizeof in);
    // A pattern instead of zeros, so a field the call leaves unwritten does not pass for a right
    // answer.
    std::memset(&out, 0xAA, sizeof out);
    in.key = SMCPackKey("TC0D");
    // Size and type are asked for first, because the read of the bytes below passes on the size
    // from this answer.
    in.command = kSMCReadKeyInfo;
    ASSERT_EQ(SMCCall(&client, 2, &in, &out), kSmcSuccess);
    EXPECT_EQ(out.key, in.key);
    EXPECT_EQ(out.dataSize, 2u);
    EXPECT_EQ(out.dataType, SMCPackKey("sp78"));

    // The record as bytes: the fields sit where the far side reads them, in host order.
    unsigned char raw[80];
    std::memcpy(raw, &out, sizeof raw);
    std::uint32_t size;
    // Copied out rather than read through a pointer cast, so neither alignment nor aliasing
    // matters. The size has to lie at byte 28 of the record.
    std::memcpy(&size, raw + 28, 4);
    EXPECT_EQ(size, 2u);

    in.dataSize = out.dataSize;
    in.command = kSMCReadBytes;
    ASSERT_EQ(SMCCall(&client, 2, &in, &out), kSmcSuccess);
    EXPECT_EQ(static_cast<unsigned char>(out.bytes[0]), 0x2D);
    EXPECT_EQ(static_cast<unsigned char>(out.bytes[1]), 0x80);
    // Bytes beyond the two of data are 0 and not left over from the fill pattern.
    EXPECT_EQ(out.bytes[2], 0);

    // Only the one selector and the two commands are answered.
    EXPECT_EQ(SMCCall(&client, 3, &in, &out), kSmcErrorBadArgument);
    in.command = 7;
    EXPECT_EQ(SMCCall(&client, 2, &in, &out), kSmcErrorBadArgument);
    // Less room than the answer needs, so the call is refused instead of filling part of the
    // record.
    std::size_t shortSize = 40;
    EXPECT_EQ(client.callStructMethod(2, &in, sizeof in, &out, &shortSize), kSmcErrorBadArgument);
}

TEST(SmcRecord, ReadKeyFillsTheValue)
{
    HwmonSmcClient client = temperatureClient(45500);
    SMCValue val;
    // Filled with a pattern so that the empty key checked below shows the read clearing the value,
    // not the test.
    std::memset(&val, 0x55, sizeof val);
    ASSERT_EQ(SMCReadKey("TC0D", &val, &client), kSmcSuccess);
    EXPECT_EQ(val.dataSize, 2u);
    EXPECT_STREQ(val.dataType, "sp78");
    EXPECT_STREQ(val.key, ""); // not filled by a read
    EXPECT_EQ(static_cast<unsigned char>(val.bytes[0]), 0x2D);

    // An unknown key answers with data size 0 and no type; the read itself succeeds.
    ASSERT_EQ(SMCReadKey("TZZZ", &val, &client), kSmcSuccess);
    // val still held the last reading, so the 0 and the empty type show that nothing of it
    // survives.
    EXPECT_EQ(val.dataSize, 0u);
    EXPECT_STREQ(val.dataType, "");
    EXPECT_DOUBLE_EQ(SMCGetTemperature("TZZZ", &client), 0.0);

    // Without a connection every read fails and leaves the value zero.
    std::memset(&val, 0x55, sizeof val);
    EXPECT_EQ(SMCReadKey("TC0D", &val, nullptr), kSmcErrorNoConnection);
    EXPECT_EQ(val.dataSize, 0u);
    EXPECT_EQ(val.bytes[0], 0);
    EXPECT_DOUBLE_EQ(SMCGetTemperature("TC0D", nullptr), 0.0);
    EXPECT_EQ(SMCClose(nullptr), kSmcErrorNoConnection);
}

TEST(SmcOpen, FailuresPrintTheirMessageIntoTheChosenStream)
{
    TempTree emptyClass;
    std::filesystem::create_directories(emptyClass.path() / "class/hwmon");
    TempTree classIsAFile;
    std::filesystem::create_directories(classIsAFile.path() / "class");
    classIsAFile.write("class/hwmon", "");
    TempTree dangling;
    std::filesystem::create_directories(dangling.path() / "class/hwmon");
    // The class folder lists a chip whose target does not exist: the search finds something and
    // only opening it fails, hence a message other than that for an empty folder.
    std::filesystem::create_directory_symlink("../../devices/gone/hwmon0", dangling.path() / "class/hwmon/hwmon0");

    const struct {
        std::string root;
        const char *message;
    } cases[] = {
        {hwmontest::fixture("sys-nohwmon"), "Error: no SMC found\n"},
        {emptyClass.root(), "Error: no SMC found\n"},
        {classIsAFile.root(), "Error: IOServiceGetMatchingServices() = e0000014\n"}, // ENOTDIR
        {dangling.root(), "Error: IOServiceOpen() = e0010003\n"},
    };
    for (const auto &c : cases) {
        CapturedStream stream;
        SMCSetMessageStream(stream.file());
        SMCConnection conn = nullptr;
        EXPECT_EQ(SMCOpen(&conn, HwmonSmcService(RootedFs(c.root), HwmonKeyMap{})), 1) << c.root;
        // A null stream stands for stdout, as checked after the loop. It is put back before stream
        // goes out of scope.
        SMCSetMessageStream(nullptr);
        // A failed open leaves the connection null, and a temperature read through it gives 0.
        EXPECT_EQ(conn, nullptr);
        EXPECT_EQ(stream.text(), c.message);
        EXPECT_DOUBLE_EQ(SMCGetTemperature("TC0D", conn), 0.0);
        SMCClose(conn);
    }
    EXPECT_EQ(SMCMessageStream(), stdout);
}

TEST(SmcOpen, SucceedsQuietlyOnChips)
{
    CapturedStream stream;
    SMCSetMessageStream(stream.file());
    HwmonKeyMap keys;
    keys.temperatures.push_back({{"TC0D"}, "coretemp", "", "Package id 0", 0, 0});
    SMCConnection conn = nullptr;
    // The chips come from the fixture tree, while the key map is the test's own and ties TC0D to
    // the package sensor by its label.
    ASSERT_EQ(SMCOpen(&conn, HwmonSmcService(RootedFs(hwmontest::fixture("sys-hwmon")), keys)), 0);
    SMCSetMessageStream(nullptr);
    ASSERT_NE(conn, nullptr);
    EXPECT_DOUBLE_EQ(SMCGetTemperature("TC0D", conn), 52.0);
    EXPECT_EQ(SMCClose(conn), kSmcSuccess);
    // Covers the opening alone, since the stream was put back to stdout right after it.
    EXPECT_EQ(stream.text(), "");
}

} // namespace
